/*
 * Turns the notice held in a toast into the words and the icon name to show. Both methods visit
 * value_ with a generic lambda, which is instantiated once per case. Its chain of compile-time
 * tests keeps only the branch for that case, so a branch may read fields that no other case has.
 * Neither method changes the toast.
 */
#include "app/model/uikit/Toast.h"

namespace sorven {
namespace {

std::string onOff(bool on) { return on ? "on" : "off"; }
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// 3000 as "3,000".
std::string withThousands(std::int64_t number) {
    // The sign stays out of the digits so that grouping counts digits alone: -1234 becomes "1234",
    // then "1,234", and gets its minus back on return.
    std::string digits = std::to_string(number < 0 ? -number : number);
    // The index is signed because numbers under three digits start below zero and must skip the
    // loop. Working from the right keeps the remaining positions valid: "1234567" is cut at 4,
    // then at 1, giving "1,234,567". Stopping at 0 keeps "123456" from starting with a comma.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return number < 0 ? "-" + digits : digits;
}

// Inside the visitors C is a reference to const, so without the decay no comparison with a plain
// case type would ever match.
template <class T, class C>
constexpr bool is = std::is_same_v<std::decay_t<C>, T>;

}  // namespace

std::string Toast::title() const {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = decltype(c);
            if constexpr (is<SorvenCamera, C>) return c.name + " / " + c.lens;
            if constexpr (is<Guides, C>) return "Guides " + onOff(c.on);
            if constexpr (is<ExternalCamera, C>) return c.name;
            if constexpr (is<UserLoggedIn, C>) return "Logged in as " + quoted(c.name);
            if constexpr (is<Blur, C>) return "Blur " + onOff(c.on);
            if constexpr (is<Watermark, C>) return "Watermark " + onOff(c.on);
            if constexpr (is<FloatingMode, C>) return "Floating mode " + onOff(c.on);
            if constexpr (is<SceneDeleted, C>) return quoted(c.title) + " deleted";
            if constexpr (is<SceneChanged, C>) return "Switched to " + quoted(c.title);
            if constexpr (is<ScreenOverlaySourceNotAvailable, C>) {
                // A display is named by its id, a window by its name; a source that is neither
                // yields an empty title.
                if (const auto* display = c.source.asDisplay())
                    return "Display " + std::to_string(display->id) + " is not available";
                if (const auto* window = c.source.asWindow()) return "Window " + window->name + " is not available";
                return {};
            }
            if constexpr (is<UserLoggedOut, C>) return "User logged out";
            if constexpr (is<RecordingStarted, C>) return "Recording started";
            if constexpr (is<RecordingStopped, C>) return "Recording ended";
            if constexpr (is<RecordingFailed, C>) return "Recording failed";
            // No return follows this chain, so a case added to the variant needs its own branch
            // here, whereas imageName falls back to no icon.
            if constexpr (is<RecordingLostPictures, C>)
                return "The recording lost " + withThousands(c.lost) + " of " + withThousands(c.offered) +
                       " pictures: the computer was too busy.";
        },
        value_);
}

std::optional<std::string> Toast::imageName() const {
    return std::visit(
        [](const auto& c) -> std::optional<std::string> {
            using C = decltype(c);
            if constexpr (is<SorvenCamera, C> || is<ExternalCamera, C>) return "Icon-Toast-Camera";
            if constexpr (is<Guides, C>) return "Icon-Toast-Grid";
            if constexpr (is<UserLoggedIn, C> || is<UserLoggedOut, C>) return "Icon-Toast-User";
            // Blur is the one case whose icon follows its state; the other switches show the same
            // icon for on and off.
            if constexpr (is<Blur, C>) return c.on ? "Icon-Canvas-Blur" : "Icon-Canvas-No-Blur";
            if constexpr (is<Watermark, C>) return "Icon-Toast-Image";
            if constexpr (is<FloatingMode, C>) return "Icon-Toast-Floating";
            if constexpr (is<SceneDeleted, C>) return "Icon-Toast-Delete";
            if constexpr (is<SceneChanged, C>) return "Icon-Toast-View";
            if constexpr (is<ScreenOverlaySourceNotAvailable, C>) return "Icon-Canvas-No-Screen";
            return std::nullopt;  // the recording notices
        },
        value_);
}

}  // namespace sorven
