// One of the two engines of an AssetPlayer on its movie file (play and scrub,
// or skim): a demux + decode worker with a position clock. It plays from its
// position (decoding pictures ahead into its video output and sound ahead
// into its audio sink), pauses, and seeks exactly: a seek shows the picture
// at its target and moves the position there, and a seek superseded by a
// newer one before it finished reports that it did not finish. Reaching the
// end of the item while playing stops the clock and reports the end.
//
// The movie is opened, and the worker started, on first use; a decoder left
// idle for `idleRelease` is freed (and made again when needed), so a timeline
// may keep many players.
//
// Threads: the public members may be called from any thread. FFmpeg's
// contexts live on the engine's own worker thread ("co.sorven.AssetPlayer.
// <purpose>.<UUID>"); seek completions and the end handler run there.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/media/MediaTime.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/assets/AudioSink.h"
#include "kit/media/assets/PlaybackClock.h"
#include "kit/media/assets/PlayerVideoOutput.h"
#include "kit/platform/Executor.h"
#include "kit/platform/ThreadQueue.h"

namespace sorven {

class MovieVideoTrack;
class MovieAudioTrack;
class VideoFrameConverter;

class AssetPlayerEngine {
public:
    static constexpr Duration idleRelease = std::chrono::seconds(10);
    // How far the worker decodes ahead of the clock while playing.
    static constexpr std::size_t picturesAhead = 3;
    static constexpr Duration soundAhead = std::chrono::milliseconds(200);
    static constexpr Duration pumpInterval = std::chrono::milliseconds(10);

    struct SeekOutcome {
        // False when a newer seek superseded this one.
        bool finished = false;
        // The picture at the target; nothing when there is none to show
        // (no video, a movie that cannot be read, a picture that could not
        // be made).
        std::optional<PixelBuffer> picture;
        // The position after the seek.
        MediaTime currentTime = MediaTime::invalidTime();
    };
    using SeekCompletion = std::function<void(SeekOutcome)>;

    // `purpose` names the worker thread; `sink` null: no sound.
    AssetPlayerEngine(std::filesystem::path path, std::string purpose, std::shared_ptr<AudioSink> sink);
    ~AssetPlayerEngine();
    AssetPlayerEngine(const AssetPlayerEngine&) = delete;
    AssetPlayerEngine& operator=(const AssetPlayerEngine&) = delete;

    // Plays from the position at rate 1; `onEnd` runs (on the worker) if the
    // item's end is reached before the next pause or play. A movie that
    // cannot be read never starts (its rate stays 0).
    void play(std::function<void()> onEnd);
    void pause();
    // To `target`, or to the position at the time the seek runs.
    void seek(std::optional<MediaTime> target, SeekCompletion completion);

    double rate() const { return clock_.rate(); }
    MediaTime itemTime(Instant host) const { return clock_.itemTime(host); }
    // The latest decoded picture starting at or before `itemTime` not yet
    // handed out.
    std::optional<PixelBuffer> copyNewPixelBuffer(const MediaTime& itemTime) {
        return output_.copyNewPixelBuffer(itemTime);
    }

    bool isMuted() const { return muted_.load(); }
    void setMuted(bool muted) { muted_.store(muted); }

private:
    ThreadQueue& queue();
    // Worker side.
    bool ensureOpen();
    void runSeek(std::uint64_t generation, std::optional<MediaTime> target, const SeekCompletion& completion);
    void startPlaying(std::function<void()> onEnd);
    void stopPlaying();
    void pump();
    void fillPictures();
    void fillSound(const MediaTime& position);
    void reachedEnd();
    void noteActivity();
    void releaseIfIdle();
    bool abandoned(std::uint64_t generation) const;

    const std::filesystem::path path_;
    const std::string label_;
    const std::shared_ptr<AudioSink> sink_;
    PlaybackClock clock_;
    PlayerVideoOutput output_;
    std::atomic<bool> muted_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> seekGeneration_{0};

    // Worker state.
    bool openTried_ = false;
    std::unique_ptr<MovieVideoTrack> video_;
    std::unique_ptr<MovieAudioTrack> audio_;
    std::unique_ptr<VideoFrameConverter> converter_;
    bool playing_ = false;
    std::function<void()> onEnd_;
    std::shared_ptr<CancelFlag> pumpFlag_;
    bool videoEnded_ = false;
    bool soundPositioned_ = false;
    // Where sound starts once positioned: where playing started or a seek
    // went, so the first block lines up with the clock's anchor.
    MediaTime soundFrom_ = MediaTime::zero();
    bool soundEnded_ = false;
    MediaTime soundQueuedUntil_ = MediaTime::zero();
    MediaTime lastPictureEnd_ = MediaTime::zero();
    // Set when the decoder was released: playing seeks back to the clock.
    bool videoNeedsSeek_ = false;
    Instant lastActivity_{};
    bool releaseArmed_ = false;

    std::once_flag queueMade_;
    std::unique_ptr<ThreadQueue> queue_;
};

}  // namespace sorven
