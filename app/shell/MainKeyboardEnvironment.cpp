/*
 * Builds the keyboard's environment from closures and pointers that refer into the engine and the
 * stored settings, so each call reads the state of that moment, not of the time the environment
 * was made.
 */
#include "app/shell/MainKeyboardEnvironment.h"

#include "kit/live/audio/AudioServerRouter.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::shell {

mainscreen::MainViewKeyboard::Environment mainKeyboardEnvironment(Engine& engine) {
    mainscreen::MainViewKeyboard::Environment e;
    auto& timelines = engine.timelines();
    e.isLive = [&timelines] { return timelines.state() == TimelineState::live; };
    e.currentScene = [&timelines]() -> std::shared_ptr<Scene> {
        // Having no current timeline is an ordinary case and gives no scene.
        const auto timeline = timelines.currentTimeline();
        return timeline ? timeline->currentScene() : nullptr;
    };
    e.microphoneAvailable = [&router = engine.audioRouter()] { return router.inputDevice().has_value(); };
    e.audioIsMuted = &PersistentSettings::audioIsMuted();
    e.undoManager = &timelines.undoManager();
    return e;
}

}  // namespace sorven::shell
