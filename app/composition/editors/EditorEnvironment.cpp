/*
 * Wires the editors' environment to the running engine and process services, mostly as small
 * functions that look up their answer when called. An editor thus sees the timeline that is
 * current at that moment, not the one from when the environment was made.
 */
#include "app/composition/editors/EditorEnvironment.h"

#include <thread>

#include "app/composition/editors/QtLayerClipboard.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Operators.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::editors {

// The stored functions hold references to the engine's managers, the main executor and the event
// sink. Those have to outlive the environment and any copy of its functions.
std::shared_ptr<EditorEnvironment> EditorEnvironment::standard(DialogHost* dialogs, Engine& engine,
                                                               const ProcessServices& services, EventSink& events) {
    auto e = std::make_shared<EditorEnvironment>();
    auto& timelines = engine.timelines();
    auto& sessions = engine.captureSessions();
    auto& browser = engine.displays();
    auto& main = services.main;
    e->executor = &main;
    // Each task gets a thread of its own that nobody joins. It must therefore own or share
    // whatever it uses, and an exception leaving it would end the process.
    e->runBlocking = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    e->track = [&events](const std::string& event, const std::optional<AnalyticsProperties>& properties) {
        events.track(event, properties);
    };
    e->currentTimeline = [&timelines] { return timelines.currentTimeline(); };
    e->clipboard = std::make_shared<QtLayerClipboard>();
    e->filePicker = std::make_shared<QtFilePicker>();
    e->dialogs = dialogs;
    e->canMask = [] { return vision::isVisionCapable(); };
    // The answer is stored before the outcome is announced, and a forced
    // answer stays above the gate's.
    e->maskCapability = services.vision.outcomePublisher().map(
        [](const std::optional<vision::VisionGate::Outcome>&) { return vision::isVisionCapable(); });
    // Each call builds a new interactor with publishers fetched at that time.
    e->makeScreenShareInteractor = [&timelines, &sessions, &browser, &main] {
        OverlayScreenShareInteractor::Environment i;
        i.currentTimeline = timelines.currentTimelinePublisher();
        i.displays = browser.displaysPublisher();
        i.windows = browser.windowsPublisher();
        i.listed = browser.listedPublisher();
        // A function rather than a publisher, so the video stream is only asked for when the
        // interactor calls it.
        i.videoOutputs = [&sessions] {
            return sessions.videoOutputsPublisher().compactMap(
                [](const std::optional<CaptureSessionsManager::VideoOutput>& output)
                    -> std::optional<std::pair<std::string, SampleBuffer>> {
                    // compactMap drops an empty output, so subscribers receive only real pictures,
                    // each paired with the id of its source.
                    if (!output) return std::nullopt;
                    return std::pair{output->uniqueID, output->sampleBuffer};
                });
        };
        i.updateShouldRunAllScreenSessions = [&sessions](bool run) { sessions.updateShouldRunAllScreenSessions(run); };
        i.displayName = [&browser](std::uint32_t id) { return browser.displayName(id); };
        i.main = &main;
        return std::make_shared<OverlayScreenShareInteractor>(std::move(i));
    };
    return e;
}

// Empty when there is no timeline function, no timeline or no current scene, which callers cannot
// tell from a scene whose title is empty.
std::string EditorEnvironment::sceneTitle() const {
    const auto timeline = currentTimeline ? currentTimeline() : nullptr;
    const auto scene = timeline ? timeline->currentScene() : nullptr;
    return scene ? scene->title() : std::string();
}

}  // namespace sorven::editors
