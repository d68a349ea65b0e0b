// Replays one clip: one asset player per recording of the clip (one per
// scene), all driven together so that every scene's recording stands at the
// same position and any scene can be shown. Publishes each recording's
// frames tagged with its scene id, the clip's progress and the end of each
// recording.
//
// Positions: a recorded clip's times are offsets from the start of its
// recording, and the recordings' files put their first frame at that
// offset, so the offsets go to the asset players as file positions unchanged.
//
// The player keeps only the clip's id and looks the clip up again (in the
// open project) for every operation that needs its times; a clip no longer
// there makes the operation do nothing.
//
// Owned by the main loop: every operation runs there; frames are throttled
// on the executor given (the main loop in the application).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kit/media/SampleBuffer.h"
#include "kit/media/assets/AssetPlayerProtocol.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"
#include "kit/timeline/Clip.h"

namespace sorven {

class Timeline;

// A frame of one scene's recording; no sample while nothing is shown.
struct SceneSample {
    UuidBytes sceneID;
    std::optional<SampleBuffer> sample;
};

class ClipPlayer {
public:
    // Frames reach the compositors at most this often per recording.
    static constexpr Duration frameInterval = Duration(1'000'000'000 / 30);
    // Scrub and skim offsets are rounded to this timescale.
    static constexpr std::int32_t positionTimescale = 1000;

    // Makes the player of one recording: a movie player for a file, a player
    // without media for none (a container without a recording, or a name
    // that does not stay inside "Media").
    using AssetPlayerFactory =
        std::function<std::unique_ptr<AssetPlayerProtocol>(const std::optional<std::filesystem::path>& file)>;
    // The clip of that id in the open project, or null.
    using ClipLookup = std::function<ClipPtr(const UuidBytes& clipID)>;

    // Movie players for files (they run on the main loop), DummyAssetPlayer
    // on `executor` for none; `executor` must outlive the players.
    static AssetPlayerFactory defaultAssetPlayers(Executor& executor);

    ClipPlayer(const Clip& clip, const Timeline& timeline, ClipLookup lookup, AssetPlayerFactory makePlayer,
               Executor& executor);
    ~ClipPlayer();
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    const UuidBytes& clipID() const { return clipID_; }

    std::optional<SceneSample> scrubbedOutputs() const { return scrubbedOutputs_.get(); }
    AnyPublisher<std::optional<SceneSample>> scrubbedOutputsPublisher() const { return scrubbedOutputs_.publisher(); }
    std::optional<SceneSample> skimmedOutputs() const { return skimmedOutputs_.get(); }
    AnyPublisher<std::optional<SceneSample>> skimmedOutputsPublisher() const { return skimmedOutputs_.publisher(); }
    // 0 to 1.
    std::optional<double> playbackProgress() const { return playbackProgress_.get(); }
    AnyPublisher<std::optional<double>> playbackProgressPublisher() const { return playbackProgress_.publisher(); }
    // The scene whose recording reached its end last.
    std::optional<UuidBytes> didEnd() const { return didEnd_.get(); }
    AnyPublisher<std::optional<UuidBytes>> didEndPublisher() const { return didEnd_.publisher(); }

    // The asset player of a scene's recording, or null.
    AssetPlayerProtocol* player(const UuidBytes& sceneID) const;
    std::size_t playerCount() const { return players_.size(); }

    // Nothing while the clip is being recorded (no end yet).
    void play();
    void pause();
    // Every recording to startTime + duration x progress.
    void scrub(double progress);
    // Every recording shows its present frame again.
    void scrubAgain();
    void skim(double progress);

    // `progress` of the clip as a position in its recordings.
    static MediaTime position(const Clip& clip, double progress);

private:
    void updateProgress(double itemTime);

    UuidBytes clipID_;
    ClipLookup lookup_;
    std::map<UuidBytes, std::unique_ptr<AssetPlayerProtocol>> players_;
    LatestFrameStream<SceneSample> scrubbedOutputs_;
    LatestFrameStream<SceneSample> skimmedOutputs_;
    Published<std::optional<double>> playbackProgress_{std::nullopt};
    Published<std::optional<UuidBytes>> didEnd_{std::nullopt};
    // Last, so that no subscription outlives what its sinks touch.
    CancellableSet cancellables_;
};

}  // namespace sorven
