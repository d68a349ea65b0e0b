// The owner of the open project and of the application's mode (live,
// recording, replaying). It saves the project on its own queue, keeps the
// "last opened project" setting current, hands each project that becomes
// current to the timeline player and the filmstrip, opens and closes
// recorded clips as the recording status says, pauses the player around
// scrubbing, and answers which scene is shown now.
//
// The manager never changes `state` itself: the application does, and the
// player returns it to live when playback runs past the last clip.
//
// The projects it makes and opens read the rest of the application through
// the project context it is given, with its own state and re-scrub in
// place of the context's while the manager exists.
//
// Owned by the main loop: every operation runs there. Reactions to the
// recording status and to a new project run later on the main loop, once the
// new value is stored; the scrubbing reaction runs on the assignment. Saves
// run on "co.sorven.TimelineManager.io", one after the other, and each
// reports exactly once on the main loop, in request order.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "kit/core/UndoManager.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/PartGate.h"
#include "kit/platform/reactive/Published.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/TimelinePlayer.h"

namespace sorven {

class TimelineManager {
public:
    using State = TimelineState;
    // No error: the project file was written.
    using SaveCompletion = std::function<void(std::error_code)>;

    // What the manager reads of its neighbours.
    struct Dependencies {
        // What its projects read of the rest of the application; never null.
        std::shared_ptr<const ProjectContext> context;
        // Opened at start in place of the last opened project. A manager
        // given one keeps the user's last opened project as it was (a
        // tool's).
        std::optional<std::filesystem::path> project;
        // The recording manager's merged recorder status.
        AnyPublisher<std::optional<RecordingStatus>> recordingStatus =
            AnyPublisher<std::optional<RecordingStatus>>::never();
        // The filmstrip's set-up for a project that became current.
        std::function<void(const std::shared_ptr<Timeline>&)> setupFilmstrip;
        // Empty: the default players, on the manager's main executor.
        ClipPlayer::AssetPlayerFactory makePlayer;
    };

    static constexpr const char* queueLabel = "co.sorven.TimelineManager.io";

    // The undo history of the projects it shows: the engine's, handed by
    // the engine to the windows that edit them.
    UndoManager& undoManager() { return undoManager_; }

    // Opens the last opened project, else a new one (and saves it). Its
    // player runs on `main` (the main loop), which must outlive it.
    TimelineManager(Dependencies dependencies, Executor& main);
    ~TimelineManager();
    TimelineManager(const TimelineManager&) = delete;
    TimelineManager& operator=(const TimelineManager&) = delete;

    // What a project made or opened for this manager reads (its context
    // with this manager's state and re-scrub). Any thread.
    const std::shared_ptr<const ProjectContext>& projectContext() const { return context_; }

    std::shared_ptr<Timeline> currentTimeline() const { return currentTimeline_.get(); }
    // Falls back to cameras this machine knows, stores and publishes the
    // project, saves it, remembers its folder and hands it on.
    void setCurrentTimeline(std::shared_ptr<Timeline> timeline);
    AnyPublisher<std::shared_ptr<Timeline>> currentTimelinePublisher() const { return currentTimeline_.publisher(); }

    State state() const { return state_.get(); }
    void setState(State state) { state_.set(state); }
    AnyPublisher<State> statePublisher() const { return state_.publisher(); }
    bool isSkimming() const { return isSkimming_.get(); }
    void setSkimming(bool skimming) { isSkimming_.set(skimming); }
    AnyPublisher<bool> isSkimmingPublisher() const { return isSkimming_.publisher(); }
    bool isScrubbing() const { return isScrubbing_.get(); }
    void setScrubbing(bool scrubbing) { isScrubbing_.set(scrubbing); }
    AnyPublisher<bool> isScrubbingPublisher() const { return isScrubbing_.publisher(); }

    TimelinePlayer& player() { return player_; }
    // While replaying, the scene of the played clip's shown recording (when
    // the project still has it); otherwise the project's current scene.
    std::shared_ptr<Scene> currentScene() const;

    // Saves the project current now; `completion` runs once on the main loop.
    void saveCurrentTimeline(SaveCompletion completion = nullptr);
    // The outcome of the last save that finished: empty when the project
    // file was written, else why not. Published on the main loop after each
    // save, before its completion, so that a failure of the saves nobody
    // waits for (the manager's own, the editors') can still be shown.
    std::error_code lastSaveError() const { return lastSaveError_->get(); }
    AnyPublisher<std::error_code> lastSaveErrorPublisher() const { return lastSaveError_->publisher(); }

private:
    void rememberFolder(const Timeline& timeline) const;
    void handOn(const std::shared_ptr<Timeline>& timeline);
    void watchFolder(const std::shared_ptr<Timeline>& timeline);
    void recordingStatusChanged(std::optional<RecordingStatus> status);
    void scrubbingChanged(bool scrubbing);

    Dependencies dependencies_;
    UndoManager undoManager_;
    // The manager while it exists, for its context's hooks: its projects may
    // outlive it. Closed first when it goes, after the hooks running on
    // other queues return.
    std::shared_ptr<PartGate<TimelineManager>> self_;
    const std::shared_ptr<const ProjectContext> context_;
    TimelinePlayer player_;
    Published<std::shared_ptr<Timeline>> currentTimeline_{nullptr};
    Published<State> state_{State::live};
    Published<bool> isSkimming_{false};
    Published<bool> isScrubbing_{false};
    // Shared with the saves' main-loop steps, which may outlive the manager.
    std::shared_ptr<Published<std::error_code>> lastSaveError_ =
        std::make_shared<Published<std::error_code>>(std::error_code());
    bool wasPlayingBeforeScrub_ = false;
    // The clips there were when the recording started: the others are the
    // recording's own.
    std::optional<std::vector<UuidBytes>> clipsBeforeRecording_;
    DispatchQueue queue_{queueLabel};
    Cancellable cancellableFilePath_;
    // Last, so that no subscription outlives what its sinks touch.
    CancellableSet cancellables_;
};

}  // namespace sorven
