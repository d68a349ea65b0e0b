// Replays the recorded clips of the open project: one clip player per clip,
// play, pause, scrub and skim of the clip concerned, moving on at a clip's
// end as the loop mode says, and the frames of every clip player gathered
// into the scrubbed outputs (play and scrub position) and the skimmed
// outputs (the frame under the pointer), each tagged with its scene.
//
// One per process, held by the timeline manager, which hands it every
// project that becomes current. `isPlaying`, `loopMode`, `currentClipID` and
// `playbackProgress` keep their values across projects.
//
// Owned by the main loop (the executor it is made with): every operation runs
// there, and the clip players deliver there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"
#include "kit/timeline/ClipPlayer.h"

namespace sorven {

class Timeline;

class TimelinePlayer {
public:
    enum class LoopMode { none, timeline, clip };
    // none -> timeline -> clip -> none: the loop button's cycle.
    static LoopMode incremented(LoopMode mode);

    struct Hooks {
        // The clip of that id in the open project (the timeline manager's
        // current one); the clip players read their times through it.
        ClipPlayer::ClipLookup lookup;
        // Playback ran past the last clip without looping.
        std::function<void()> returnToLive;
        // Empty: the default players, on the player's executor.
        ClipPlayer::AssetPlayerFactory makePlayer;
    };

    // `executor` (the main loop) must outlive the player.
    TimelinePlayer(Hooks hooks, Executor& executor);
    ~TimelinePlayer();
    TimelinePlayer(const TimelinePlayer&) = delete;
    TimelinePlayer& operator=(const TimelinePlayer&) = delete;

    std::optional<SceneSample> scrubbedOutputs() const { return scrubbedOutputs_.get(); }
    AnyPublisher<std::optional<SceneSample>> scrubbedOutputsPublisher() const { return scrubbedOutputs_.publisher(); }
    std::optional<SceneSample> skimmedOutputs() const { return skimmedOutputs_.get(); }
    AnyPublisher<std::optional<SceneSample>> skimmedOutputsPublisher() const { return skimmedOutputs_.publisher(); }
    // The clip whose progress changed last, and its progress.
    std::optional<std::pair<ClipPtr, double>> playbackProgress() const { return playbackProgress_.get(); }
    AnyPublisher<std::optional<std::pair<ClipPtr, double>>> playbackProgressPublisher() const {
        return playbackProgress_.publisher();
    }
    bool isPlaying() const { return isPlaying_.get(); }
    AnyPublisher<bool> isPlayingPublisher() const { return isPlaying_.publisher(); }
    LoopMode loopMode() const { return loopMode_.get(); }
    void setLoopMode(LoopMode mode) { loopMode_.set(mode); }
    AnyPublisher<LoopMode> loopModePublisher() const { return loopMode_.publisher(); }
    std::optional<UuidBytes> currentClipID() const { return currentClipID_.get(); }
    AnyPublisher<std::optional<UuidBytes>> currentClipIDPublisher() const { return currentClipID_.publisher(); }

    // The clip player of a clip, or null.
    ClipPlayer* player(const UuidBytes& clipID) const;
    std::size_t playerCount() const { return players_.size(); }

    // Replaces every clip player by one per clip of `timeline`.
    void setTimeline(const std::shared_ptr<Timeline>& timeline);
    // Adds players for clips that have none; players of clips that left the
    // timeline stay.
    void createNewClipPlayers();

    // Nothing without a current clip.
    void play();
    void pause();
    // Makes the clip current (also without a player) and positions it;
    // playback is neither started nor paused.
    void scrub(const Clip& clip, double progress);
    void scrubAgain();
    void skim(const Clip& clip, double progress);
    // The end of one recording of a clip: only the selected container's
    // moves playback on.
    void handleClipEnd(const UuidBytes& clipID, const UuidBytes& sceneID);

private:
    struct Entry {
        std::unique_ptr<ClipPlayer> player;
        CancellableSet subscriptions;
    };
    void addPlayer(const ClipPtr& clip, const Timeline& timeline);
    void startFromBeginning(const UuidBytes& clipID);

    Hooks hooks_;
    Executor& executor_;
    LatestFrameStream<SceneSample> scrubbedOutputs_;
    LatestFrameStream<SceneSample> skimmedOutputs_;
    Published<std::optional<std::pair<ClipPtr, double>>> playbackProgress_{std::nullopt};
    Published<bool> isPlaying_{false};
    Published<LoopMode> loopMode_{LoopMode::none};
    Published<std::optional<UuidBytes>> currentClipID_{std::nullopt};
    std::weak_ptr<Timeline> timeline_;
    std::map<UuidBytes, std::unique_ptr<Entry>> players_;
};

}  // namespace sorven
