/*
 * Ties the keyboard's environment to the process-wide managers: the functions query them at each
 * call, so answers follow the current state.
 */
#include "app/shell/qt/MainKeyboardEnvironment.h"

#include "kit/core/settings/PersistentSettings.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::shell {

mainscreen::MainViewKeyboard::Environment mainKeyboardEnvironment() {
    mainscreen::MainViewKeyboard::Environment e;
    e.isLive = [] { return TimelineManager::shared().state() == TimelineState::live; };
    e.currentScene = []() -> std::shared_ptr<Scene> {
        const auto timeline = TimelineManager::shared().currentTimeline();
        return timeline ? timeline->currentScene() : nullptr;
    };
    e.microphoneAvailable = [] { return AudioServerRouter::shared().inputDevice().has_value(); };
    // This and the undo manager are plain pointers to objects owned elsewhere, which must outlive
    // the environment.
    e.audioIsMuted = &PersistentSettings::audioIsMuted();
    e.undoManager = &TimelineManager::undoManager();
    return e;
}

}  // namespace sorven::shell
