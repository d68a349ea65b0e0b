// The process's current screen sources: the displays (RandR monitors, each
// named by its first output's id) and the windows a user can put into a
// screen layer, refreshed once a second from the X server. It never takes
// pictures itself.
//
// The engine makes one, before the parts that share screens or ask whether
// a shared one is there (it is the scene model's displays-and-windows
// browser). "Permission" on X11 is a reachable server: the engine's
// connects to $DISPLAY as it is made; without a server it stays inert for
// good (no timer, empty lists), even if a server appears later.
//
// Every refresh republishes `shareableContent` (the whole snapshot, absent
// when the server cannot be read); `windows` (the relevant ones, see
// `filterRelevantWindows`) and `displays` are assigned only when they
// changed: for windows a different count, or a different number, title or
// owner at some position (moves and resizes do not count). `listed` turns
// true once the first refresh has assigned them (at once when inert): until
// then the empty lists mean "not read yet", not "nothing there", and a
// saved source must not be called missing on their word.
//
// Threads: ticks run on the browser's queue "co.sorven.display.window.browser",
// at construction and every 1.0 s after it; the refresh reads
// the server and assigns the values there, in order. Values may be read and
// subscribed to from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/helpers/WindowRecord.h"
#include "kit/live/screen/ShareableContent.h"
#include "kit/live/screen/X11Connection.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Timer.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/DisplaysAndWindowsBrowsing.h"

namespace sorven {

class DisplaysAndWindowsBrowser final : public DisplaysAndWindowsBrowsing {
public:
    using Content = std::optional<std::shared_ptr<const ShareableContentSnapshot>>;

    // `connection` null: no permission, inert for good.
    explicit DisplaysAndWindowsBrowser(std::shared_ptr<X11Connection> connection);
    ~DisplaysAndWindowsBrowser() override;
    DisplaysAndWindowsBrowser(const DisplaysAndWindowsBrowser&) = delete;
    DisplaysAndWindowsBrowser& operator=(const DisplaysAndWindowsBrowser&) = delete;

    Content shareableContent() const { return shareableContent_.get(); }
    std::vector<WindowRecord> windows() const { return windows_.get(); }
    std::vector<std::uint32_t> displays() const override { return displays_.get(); }
    // The numbers of `windows`.
    std::vector<std::optional<std::uint32_t>> windowIDs() const override;
    // The name of a display of the last refresh; nothing for one it did not
    // list or could not name.
    std::optional<std::string> displayName(std::uint32_t id) const;
    AnyPublisher<Content> shareableContentPublisher() const { return shareableContent_.publisher(); }
    AnyPublisher<std::vector<WindowRecord>> windowsPublisher() const { return windows_.publisher(); }
    AnyPublisher<std::vector<std::uint32_t>> displaysPublisher() const { return displays_.publisher(); }
    bool listed() const { return listed_.get(); }
    AnyPublisher<bool> listedPublisher() const { return listed_.publisher(); }

    // The windows with a non-empty title, wider and taller than 100, on
    // layer 0, on screen and with an owner, in the order given.
    static std::vector<ShareableWindow> filterRelevantWindows(const std::vector<ShareableWindow>& windows);

    // One reading of the server: its displays and every top-level window
    // (relevant or not); nothing when the connection is broken. A failed
    // display query logs "Error getting displays list. " with the reason
    // and gives no displays.
    static Content readContent(X11Connection& connection);

private:
    void refresh();

    Published<Content> shareableContent_{Content{}};
    Published<std::vector<WindowRecord>> windows_;
    Published<std::vector<std::uint32_t>> displays_;
    Published<bool> listed_{false};
    std::shared_ptr<X11Connection> connection_;
    DispatchQueue queue_{"co.sorven.display.window.browser"};
    Timer timer_;
};

}  // namespace sorven
