/*
 * Follows the open timeline to its current scene and on to that scene's base layer, and
 * republishes the screen source found there through source_. Each level's subscription replaces
 * the one before it when the level above changes. Separately it joins the display and window lists
 * into one value for the drawer, and picks one source's pictures out of the shared capture stream
 * by session id.
 */
#include "app/composition/editors/model/OverlayScreenShareInteractor.h"

#include <algorithm>

#include "kit/platform/reactive/CombineLatest.h"
#include "kit/platform/reactive/Operators.h"
#include "kit/platform/reactive/TimedOperators.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven::editors {

namespace {

// No layer, a layer of another kind and a null screen pointer all come out as none.
ScreenCaptureSessionInputType sourceOf(const std::optional<Scene::Layer>& layer) {
    if (layer)
        if (const auto* screen = layer->screenLayer(); screen && *screen) return (*screen)->source();
    return ScreenCaptureSessionInputType::none();
}

}  // namespace

OverlayScreenShareInteractor::OverlayScreenShareInteractor(Environment environment)
    : environment_(std::move(environment)) {
    // The sinks hold a bare `this`, so their cancellables are members and must not outlive the
    // object.
    cancellables_.insert(environment_.currentTimeline.sink([this](const std::shared_ptr<Timeline>& timeline) {
        if (!timeline) return;
        // Assigning ends the previous project's subscription.
        currentSceneCancellable_ = timeline->currentScenePublisher().sink(
            [this](const std::shared_ptr<Scene>& scene) { observeBaseLayer(scene); });
    }));
}

void OverlayScreenShareInteractor::observeBaseLayer(const std::shared_ptr<Scene>& scene) {
    // The old scene's subscription goes first, also when the new scene is null, so that a late
    // change of its base layer can't overwrite the source.
    overlayCancellable_ = Cancellable();
    if (!scene) {
        baseLayerChanged(std::nullopt);
        return;
    }
    overlayCancellable_ =
        scene->baseLayerPublisher().sink([this](const std::optional<Scene::Layer>& layer) { baseLayerChanged(layer); });
}

void OverlayScreenShareInteractor::baseLayerChanged(const std::optional<Scene::Layer>& layer) {
    auto source = sourceOf(layer);
    // A camera or no base layer announces none every time; a screen only when it changed.
    if (!source.isNone() && source == source_.get()) return;
    source_.set(std::move(source));
}

AnyPublisher<DisplaysAndWindows> OverlayScreenShareInteractor::displaysAndWindowsPublisher() const {
    auto displays = environment_.displays;
    auto windows = environment_.windows;
    // Passes a single true and then completes. combineLatest waits for a value from each input, so
    // this holds back the lists until the first reading and lets later changes through.
    auto listed = environment_.listed.filter([](bool listed) { return listed; }).first();
    // Without an executor the values arrive on whichever thread published them.
    if (environment_.main) {
        displays = displays.receiveOn(*environment_.main);
        windows = windows.receiveOn(*environment_.main);
        listed = listed.receiveOn(*environment_.main);
    }
    return combineLatest(listed, displays, windows)
        .map([](const std::tuple<bool, std::vector<std::uint32_t>, std::vector<WindowRecord>>& lists) {
            auto sorted = std::get<2>(lists);
            // Ids 7, none, 3 come out as none, 3, 7; the stable sort keeps windows without an id
            // in their incoming order.
            std::stable_sort(sorted.begin(), sorted.end(), [](const WindowRecord& a, const WindowRecord& b) {
                return a.id().value_or(0) < b.id().value_or(0);
            });
            return DisplaysAndWindows{std::get<1>(lists), std::move(sorted)};
        });
}

std::optional<AnyPublisher<SampleBuffer>> OverlayScreenShareInteractor::videoOutputPublisher(
    const ScreenCaptureSessionInputType& source) const {
    // No publisher at all, rather than a silent one, when there is nothing to capture or no
    // picture stream is supplied.
    if (source.isNone() || !environment_.videoOutputs) return std::nullopt;
    // Copied into the filter, which outlives the caller's `source` reference.
    const std::string id = source.id();
    return environment_.videoOutputs()
        .filter([id](const std::pair<std::string, SampleBuffer>& output) { return output.first == id; })
        .map([](const std::pair<std::string, SampleBuffer>& output) { return output.second; });
}

void OverlayScreenShareInteractor::setShouldRunAllScreenSessions(bool run) {
    if (environment_.updateShouldRunAllScreenSessions) environment_.updateShouldRunAllScreenSessions(run);
}

}  // namespace sorven::editors
