/*
 * Lists the displays and windows of the X server and opens a capture session for one of them by
 * id. Both operations connect and read the server's content afresh, so they work on what exists at
 * that moment. Opening parses the number out of the id, finds the matching display or window, and
 * points a new session at it in the form the settings ask for.
 */
#include <charconv>

#include "ProbeSourceKinds.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/live/screen/ScreenCaptureSession.h"
#include "kit/platform/MainLoop.h"

namespace sorven::tools {

namespace {

// The number after "display_" or "window_": plain decimal, 32 bits.
std::optional<std::uint32_t> numberAfter(const std::string& id, const std::string& prefix) {
    // The prefix must stand at the very start, and a bare "display_" with no number is refused.
    // This also ensures that `first` below points at a real character.
    if (id.rfind(prefix, 0) != 0 || id.size() == prefix.size()) return std::nullopt;
    std::uint32_t value = 0;
    const char* first = id.data() + prefix.size();
    const char* last = id.data() + id.size();
    auto [end, error] = std::from_chars(first, last, value);
    // "display_12" gives 12. "display_12x" stops before the x, so `end` is not `last`, and
    // "window_4294967296" is out of range for 32 bits.
    if (error != std::errc() || end != last || *first == '+' || *first == '-') return std::nullopt;
    return value;
}

}  // namespace

ProbeSourceKind screenProbeKind() {
    ProbeSourceKind kind;
    kind.name = "screen";
    // Looks at the prefix alone, so "display_x" is accepted here and refused later by open.
    kind.accepts = [](const std::string& id) { return id.rfind("display_", 0) == 0 || id.rfind("window_", 0) == 0; };
    kind.list = [] {
        std::vector<nlohmann::json> lines;
        auto connection = X11Connection::open();
        // Without a reachable X server the list is simply empty; no error is reported.
        if (!connection) return lines;
        auto content = DisplaysAndWindowsBrowser::readContent(*connection);
        if (!content) return lines;
        for (const auto& display : (*content)->displays) {
            auto source = ScreenCaptureSessionInputType::display(display.displayID);
            lines.push_back({{"id", source.id()},
                             {"name", "Screen " + std::to_string(display.displayID)},
                             {"kind", "display"},
                             {"width", static_cast<int>(display.frame.width)},
                             {"height", static_cast<int>(display.frame.height)}});
        }
        // Only the relevant windows are listed, whereas open searches all of them, so a window
        // missing from this list can still be opened by id if it is on screen.
        for (const auto& window : DisplaysAndWindowsBrowser::filterRelevantWindows((*content)->windows)) {
            // Only the id is needed from this source, so its other fields stay empty.
            auto source = ScreenCaptureSessionInputType::window(window.windowID, {}, {}, {});
            lines.push_back({{"id", source.id()},
                             {"name", window.title.value_or("")},
                             {"kind", "window"},
                             {"owner", window.owningApplication.value_or("")},
                             {"width", static_cast<int>(window.frame.width)},
                             {"height", static_cast<int>(window.frame.height)}});
        }
        return lines;
    };
    kind.open = [](const std::string& id, std::string& error) -> std::optional<ProbeSession> {
        auto connection = X11Connection::open(nullptr, &error);
        if (!connection) return std::nullopt;
        auto content = DisplaysAndWindowsBrowser::readContent(*connection);
        if (!content) {
            error = "the X server cannot be read";
            return std::nullopt;
        }
        // The form the setting asks for, as the application would.
        auto session =
            std::make_shared<ScreenCaptureSession>(MainLoop::shared(), ScreenCaptureSession::formFromSettings());
        // Hides the difference between the two forms: the legacy one takes the source alone, the
        // other also needs the display or window just read. It holds `session` by reference, so it
        // must not outlive this call.
        auto point = [&session](const ScreenCaptureSessionInputType& source, const ShareableContent& content) {
            if (session->form() == ScreenCaptureSession::Form::legacy)
                session->switchInputLegacy(source);
            else
                session->switchInput(source, content);
        };
        if (auto number = numberAfter(id, "display_")) {
            for (const auto& display : (*content)->displays)
                if (display.displayID == *number) {
                    point(ScreenCaptureSessionInputType::display(*number), display);
                    return ProbeSession{session};
                }
        } else if (auto windowNumber = numberAfter(id, "window_")) {
            // A window that exists but is not on screen is treated as not found.
            for (const auto& window : (*content)->windows)
                if (window.windowID == *windowNumber && window.isOnScreen) {
                    auto source = ScreenCaptureSessionInputType::window(
                        window.windowID, window.title.value_or(""), window.owningApplication.value_or(""),
                        Rect::make(window.frame.x, window.frame.y, window.frame.width, window.frame.height));
                    point(source, window);
                    return ProbeSession{session};
                }
        }
        // Reached for a malformed number as well as for a display or window that was not found.
        error = "no screen source " + id;
        return std::nullopt;
    };
    return kind;
}

}  // namespace sorven::tools
