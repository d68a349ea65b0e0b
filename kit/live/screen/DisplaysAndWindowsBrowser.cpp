/*
 * Polls the X server on one queue and turns each reading into three published values: the raw
 * snapshot, the records of the windows worth offering, and the display ids. A static method takes
 * the reading and knows nothing of the published state; the refresh then filters, converts and
 * assigns. Readers on other threads see the published values and do not touch the connection.
 */
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"

#include <chrono>

#include "kit/core/Log.h"
#include "kit/platform/Check.h"

namespace sorven {

WindowRecord makeCGWindow(const ShareableWindow& window) {
    WindowRecord::Fields fields;
    fields.bounds = window.frame;
    fields.layer = window.windowLayer;
    fields.name = window.title;
    fields.id = window.windowID;
    fields.ownerName = window.owningApplication;
    fields.ownerPID = window.ownerPID;
    return WindowRecord(std::move(fields));
}

DisplaysAndWindowsBrowser::DisplaysAndWindowsBrowser(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
    // Nothing is posted on this path, which is why refresh() may use connection_ without a null
    // check.
    if (!connection_) {
        listed_ = true;
        return;
    }
    // Read at once: until the first reading a saved screen counts as there,
    // and a Record pressed in the first second would record a display that
    // does not exist. The destructor waits for this as for a tick.
    queue_.post([this] { refresh(); });
    // The timer is cancelled by the destructor before the queue goes.
    timer_ = Timer::repeating(queue_, std::chrono::seconds(1), [this] { refresh(); });
}

// One entry per window, in the order of windows(); a record without an id gives an empty entry, so
// positions still match.
std::vector<std::optional<std::uint32_t>> DisplaysAndWindowsBrowser::windowIDs() const {
    std::vector<std::optional<std::uint32_t>> ids;
    for (const auto& window : windows()) ids.push_back(window.id());
    return ids;
}

DisplaysAndWindowsBrowser::~DisplaysAndWindowsBrowser() {
    // Cancelled before the wait below, so that no new tick can be queued behind the empty block.
    timer_.cancel();
    // A tick already running finishes before the members go.
    queue_.sync([] {});
}

std::vector<ShareableWindow> DisplaysAndWindowsBrowser::filterRelevantWindows(
    const std::vector<ShareableWindow>& windows) {
    std::vector<ShareableWindow> relevant;
    for (const auto& window : windows) {
        if (!window.title || window.title->empty()) continue;
        // The bounds are exclusive: 100 by 400 is dropped, 101 by 101 is kept. The negated form
        // also drops a size that is not a number.
        if (!(window.frame.width > 100) || !(window.frame.height > 100)) continue;
        if (window.windowLayer != 0 || !window.isOnScreen || !window.owningApplication) continue;
        relevant.push_back(window);
    }
    return relevant;
}

DisplaysAndWindowsBrowser::Content DisplaysAndWindowsBrowser::readContent(X11Connection& connection) {
    std::string error;
    auto monitors = connection.monitors(error);
    if (!monitors) Log::error("Error getting displays list. " + error);
    // Two failures part here: on a live connection a failed monitor query goes on to the windows
    // with no displays, while on a broken one the whole reading is absent.
    if (!connection.isHealthy()) return std::nullopt;
    auto snapshot = std::make_shared<ShareableContentSnapshot>();
    for (const auto& monitor : monitors.value_or(std::vector<X11Monitor>{}))
        snapshot->displays.push_back(
            {monitor.id,
             {double(monitor.x), double(monitor.y), double(monitor.width), double(monitor.height)},
             monitor.name});
    for (const auto& window : connection.topLevelWindows()) {
        ShareableWindow shareable;
        shareable.windowID = window.id;
        if (!window.title.empty()) shareable.title = window.title;
        shareable.frame = {double(window.x), double(window.y), double(window.width), double(window.height)};
        shareable.windowLayer = window.layer;
        shareable.isOnScreen = window.viewable;
        shareable.owningApplication = window.owner;
        shareable.ownerPID = window.ownerPID;
        snapshot->windows.push_back(std::move(shareable));
    }
    return std::shared_ptr<const ShareableContentSnapshot>(std::move(snapshot));
}

std::optional<std::string> DisplaysAndWindowsBrowser::displayName(std::uint32_t id) const {
    const auto content = shareableContent();
    if (!content || !*content) return std::nullopt;
    for (const auto& display : (**content).displays)
        if (display.displayID == id && !display.name.empty()) return display.name;
    return std::nullopt;
}

void DisplaysAndWindowsBrowser::refresh() {
    SORVEN_DCHECK_RUN_ON(queue_);
    auto content = readContent(*connection_);
    std::vector<WindowRecord> windowList;
    std::vector<std::uint32_t> displayIDs;
    // An absent reading leaves both lists empty, so windows and displays listed before are
    // withdrawn, not kept.
    if (content) {
        for (const auto& window : filterRelevantWindows((*content)->windows))
            windowList.push_back(makeCGWindow(window));
        for (const auto& display : (*content)->displays) displayIDs.push_back(display.displayID);
    }

    shareableContent_ = content;
    // Compared first because assigning publishes: displays 1 and 2 read twice in a row reach
    // subscribers once, while the snapshot above goes out on every refresh.
    if (windowList != windows_.get()) windows_ = std::move(windowList);
    if (displayIDs != displays_.get()) displays_ = std::move(displayIDs);
    // After the lists, so that whoever waits for it reads them current.
    if (!listed_.get()) listed_ = true;
}

}  // namespace sorven
