#include "app/composition/editors/EditorEnvironment.h"

#include <thread>

#include "app/composition/editors/QtLayerClipboard.h"
#include "app/main/presenter/EventTracking.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Operators.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::editors {

std::shared_ptr<EditorEnvironment> EditorEnvironment::standard(mainscreen::DialogPresenter* dialogs) {
    auto e = std::make_shared<EditorEnvironment>();
    e->executor = &MainLoop::shared();
    e->runBlocking = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    e->track = [](const std::string& event, const std::optional<AnalyticsProperties>& properties) {
        mainscreen::EventTracking::shared().track(event, properties);
    };
    e->currentTimeline = [] { return TimelineManager::shared().currentTimeline(); };
    e->clipboard = std::make_shared<QtLayerClipboard>();
    e->filePicker = std::make_shared<QtFilePicker>();
    e->dialogs = dialogs;
    e->canMask = [] { return vision::isVisionCapable(); };
    // The answer is stored before the outcome is announced, and a forced
    // answer stays above the gate's.
    e->maskCapability = vision::VisionGate::shared().outcomePublisher().map(
        [](const std::optional<vision::VisionGate::Outcome>&) { return vision::isVisionCapable(); });
    e->makeScreenShareInteractor = [] {
        OverlayScreenShareInteractor::Environment i;
        i.currentTimeline = TimelineManager::shared().currentTimelinePublisher();
        auto& browser = DisplaysAndWindowsBrowser::shared();
        i.displays = browser.displaysPublisher();
        i.windows = browser.windowsPublisher();
        i.videoOutputs = [] {
            return CaptureSessionsManager::shared().videoOutputsPublisher().compactMap(
                [](const std::optional<CaptureSessionsManager::VideoOutput>& output)
                    -> std::optional<std::pair<std::string, SampleBuffer>> {
                    if (!output) return std::nullopt;
                    return std::pair{output->uniqueID, output->sampleBuffer};
                });
        };
        i.updateShouldRunAllScreenSessions = [](bool run) {
            CaptureSessionsManager::shared().updateShouldRunAllScreenSessions(run);
        };
        i.displayName = [](std::uint32_t id) { return DisplaysAndWindowsBrowser::shared().displayName(id); };
        i.main = &MainLoop::shared();
        return std::make_shared<OverlayScreenShareInteractor>(std::move(i));
    };
    return e;
}

std::string EditorEnvironment::sceneTitle() const {
    const auto timeline = currentTimeline ? currentTimeline() : nullptr;
    const auto scene = timeline ? timeline->currentScene() : nullptr;
    return scene ? scene->title() : std::string();
}

}  // namespace sorven::editors
