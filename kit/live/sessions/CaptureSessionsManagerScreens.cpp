// The screen side of the capture-session manager: which displays and windows
// have sessions, which source each captures and at which rate it runs.
#include <algorithm>
#include <chrono>

#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/reactive/CombineLatest.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven {

using namespace std::chrono_literals;

namespace {

// A value goes through once 500 ms pass without a newer one: changes at 0, 200 and 400 ms give a
// single snapshot at about 900 ms.
constexpr auto kDebounce = 500ms;
constexpr auto kLegacyDebounce = 250ms;

// The source ids of the current project's screen base layers.
std::vector<std::string> screenBaseLayerIDs(const SceneList& scenes) {
    // Null scenes and scenes whose base layer shows no screen are skipped. Two scenes on one
    // source yield its id twice, which is harmless because callers only search the list.
    std::vector<std::string> ids;
    for (const auto& scene : scenes) {
        if (!scene) continue;
        auto layer = scene->baseLayer();
        if (layer && layer->screenLayer() && *layer->screenLayer())
            ids.push_back((*layer->screenLayer())->source().id());
    }
    return ids;
}

Rect rectOf(const WindowRecord::Rect& r) { return Rect::make(r.x, r.y, r.width, r.height); }

}  // namespace

// The hop to the main loop matters because the scene stream delivers a list before it is stored,
// while updateScreenSessionStates reads the scenes back from the current timeline and not from the
// snapshot.
void CaptureSessionsManager::observeScreenSources(const std::shared_ptr<LiveTimeline>& timeline) {
    // Both inputs after they are stored, on the main loop; bursts folded by
    // the debounce; a snapshot compared with the one before it, passed or not.
    auto snapshots =
        combineLatest(environment_.shareableContent.receiveOn(main_), timeline->scenesPublisher().receiveOn(main_))
            .map([](const std::tuple<DisplaysAndWindowsBrowser::Content, SceneList>& pair) {
                return ScreenSnapshot{std::get<0>(pair), std::get<1>(pair)};
            })
            .debounce(kDebounce, main_);
    // Shared because the sink's closure may be copied. It starts empty, so the first snapshot is
    // never taken for a duplicate.
    auto previous = std::make_shared<std::optional<ScreenSnapshot>>();
    sceneCancellables_.insert(snapshots.sink(safety_.bind([this, previous](const ScreenSnapshot& snapshot) {
        // The comparison has to come before the assignment below, otherwise each snapshot would be
        // compared with itself.
        const bool duplicate = *previous && ScreenSnapshot::isDuplicate(**previous, snapshot);
        *previous = snapshot;
        if (!duplicate) screenSourcesDidChange(snapshot);
    })));
}

void CaptureSessionsManager::screenSourcesDidChange(const ScreenSnapshot& snapshot) {
    // Absent content leaves the sessions as they are; treating it as an empty list would make
    // every screen session stale.
    if (!snapshot.content || !*snapshot.content) return;
    const auto& content = **snapshot.content;
    // The order matters: vanished sources go first, then the remaining ones get their inputs, and
    // the states come last so that they also cover sessions added by the second step.
    removeStaleScreenSessions(content);
    updateScreenSessionInputs(content);
    updateScreenSessionStates();
}

void CaptureSessionsManager::removeStaleScreenSessions(const ShareableContentSnapshot& content) {
    std::vector<std::string> known;
    for (const auto& display : content.displays)
        known.push_back(ScreenCaptureSessionInputType::display(display.displayID).id());
    // Only the id is used here, so title, owner and frame stay empty; it has to equal the id
    // updateScreenSessionInputs gets for the same window. The list is unfiltered, so a window that
    // is no longer relevant but still exists keeps its session.
    for (const auto& window : content.windows)
        known.push_back(ScreenCaptureSessionInputType::window(window.windowID, {}, {}, {}).id());
    // Ids are collected first and removed in a second loop, so captureSessions_ does not change
    // while it is being iterated.
    std::vector<std::string> stale;
    for (const auto& [id, session] : captureSessions_)
        if (dynamic_cast<ScreenCaptureSessionProtocol*>(session.get()) &&
            std::find(known.begin(), known.end(), id) == known.end())
            stale.push_back(id);
    for (const auto& id : stale) {
        captureSessions_[id]->stop();
        removeSession(id);
    }
}

// Inputs are handed over for all relevant windows and displays, not just the changed ones. A move
// alone makes no new snapshot, so a moved window's frame arrives here with the next change that
// counts.
void CaptureSessionsManager::updateScreenSessionInputs(const ShareableContentSnapshot& content) {
    for (const auto& window : DisplaysAndWindowsBrowser::filterRelevantWindows(content.windows)) {
        auto source = ScreenCaptureSessionInputType::window(
            window.windowID, window.title.value_or(""), window.owningApplication.value_or(""), rectOf(window.frame));
        screenCaptureSession(source.id())->switchInput(source, window);
    }
    for (const auto& display : content.displays) {
        auto source = ScreenCaptureSessionInputType::display(display.displayID);
        screenCaptureSession(source.id())->switchInput(source, display);
    }
}

// Sets running state and rate for the screen sessions, leaving other kinds alone. With display 1
// as a base layer and window 7 merely open, display 1 runs at the standard rate, while window 7
// runs at the idle rate if shouldRunAllScreenSessions_ is set and is stopped if not.
void CaptureSessionsManager::updateScreenSessionStates() {
    const auto base = screenBaseLayerIDs(environment_.timeline->currentTimeline()->scenes());
    for (const auto& [id, session] : captureSessions_) {
        if (!dynamic_cast<ScreenCaptureSessionProtocol*>(session.get())) continue;
        if (std::find(base.begin(), base.end(), id) != base.end()) {
            session->start();
            session->updateFPS(FPS::standard);
        } else if (shouldRunAllScreenSessions_) {
            session->start();
            session->updateFPS(FPS::idle);
        } else {
            session->stop();
        }
    }
}

// Applies the new flag at once, without waiting for the next snapshot.
void CaptureSessionsManager::updateShouldRunAllScreenSessions(bool value) {
    shouldRunAllScreenSessions_ = value;
    updateScreenSessionStates();
}

// There is no duplicate test on this path: each debounced triple is handled. Its scene list serves
// only as a trigger, since isScreenSourceUsed reads the current timeline again.
void CaptureSessionsManager::observeScreenSourcesLegacy(const std::shared_ptr<LiveTimeline>& timeline) {
    auto triples =
        combineLatest(environment_.windows, environment_.displays, timeline->scenesPublisher().receiveOn(main_))
            .debounce(kLegacyDebounce, main_);
    sceneCancellables_.insert(triples.sink(safety_.bind(
        [this](const std::tuple<std::vector<WindowRecord>, std::vector<std::uint32_t>, SceneList>& triple) {
            screenSourcesDidChangeLegacy(std::get<0>(triple), std::get<1>(triple));
        })));
}

void CaptureSessionsManager::screenSourcesDidChangeLegacy(const std::vector<WindowRecord>& windows,
                                                          const std::vector<std::uint32_t>& displays) {
    for (const auto& window : windows) {
        // Number, name and owner are dereferenced below, so a window lacking one of them is passed
        // over.
        if (!window.id() || !window.name() || !window.ownerName()) continue;
        auto source = ScreenCaptureSessionInputType::window(*window.id(), *window.name(), *window.ownerName(),
                                                            rectOf(window.bounds()));
        auto session = screenCaptureSession(source.id());
        // The input is set before the start, so a used session starts with its current source.
        session->switchInputLegacy(source);
        if (isScreenSourceUsed(source.id())) session->start();
    }
    for (auto number : displays) {
        auto source = ScreenCaptureSessionInputType::display(number);
        auto session = screenCaptureSession(source.id());
        session->switchInputLegacy(source);
        if (isScreenSourceUsed(source.id())) session->start();
    }
}

bool CaptureSessionsManager::isScreenSourceUsed(const std::string& id) const {
    const auto base = screenBaseLayerIDs(environment_.timeline->currentTimeline()->scenes());
    return std::find(base.begin(), base.end(), id) != base.end();
}

}  // namespace sorven
