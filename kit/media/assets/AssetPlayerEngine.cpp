/*
 * Runs all demuxing, decoding and seeking on one worker thread made on first use. Public calls
 * post work there; other threads steer it through atomics and read the clock and the video output.
 * A seek or a play opens the movie once and sets the clock, then pump() keeps reposting itself,
 * topping up sound and pictures ahead of the clock until a pause or the end. After a quiet spell
 * the decoders are stopped, while the clock keeps the position to resume from.
 */
#include "kit/media/assets/AssetPlayerEngine.h"

#include "kit/media/assets/MovieAudioTrack.h"
#include "kit/media/assets/MovieDemuxer.h"
#include "kit/media/assets/MovieVideoTrack.h"
#include "kit/media/assets/VideoFrameConverter.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven {

namespace {
// Scrubbing wants a picture soon more than throughput: a couple of threads.
constexpr int decoderThreads = 2;

Instant now() { return HostClock::shared().now(); }
}  // namespace

AssetPlayerEngine::AssetPlayerEngine(std::filesystem::path path, std::string purpose, std::shared_ptr<AudioSink> sink)
    : path_(std::move(path)),
      label_(DispatchQueue::uniqueLabel("co.sorven.AssetPlayer." + purpose)),
      sink_(std::move(sink)) {}

AssetPlayerEngine::~AssetPlayerEngine() {
    // Set before the sync below, because running seeks and decode loops poll it; otherwise the
    // wait could last as long as their work.
    stopping_.store(true);
    if (!queue_) return;
    // Work still queued gives up at once; FFmpeg's contexts and the pictures
    // go on the worker they belong to.
    queue_->sync([this] {
        if (pumpFlag_) pumpFlag_->cancel();
        output_.clear();
        converter_.reset();
        video_.reset();
        audio_.reset();
    });
    // Delayed pumps and idle checks hold a bare `this`, so they must be dropped rather than run
    // later.
    queue_->stop(ThreadQueue::Pending::drop);
}

ThreadQueue& AssetPlayerEngine::queue() {
    // First calls may come from several threads at once; they must share one worker.
    std::call_once(queueMade_, [this] { queue_ = std::make_unique<ThreadQueue>(label_); });
    return *queue_;
}

void AssetPlayerEngine::play(std::function<void()> onEnd) {
    queue().post([this, onEnd = std::move(onEnd)]() mutable { startPlaying(std::move(onEnd)); });
}

void AssetPlayerEngine::pause() {
    queue().post([this] { stopPlaying(); });
}

void AssetPlayerEngine::seek(std::optional<MediaTime> target, SeekCompletion completion) {
    // Raised on the caller's thread, not the worker, so a running seek notices at once. With seek
    // 5 running and 6 and 7 queued, 5 gives up, 6 returns unfinished as it starts, and 7 runs.
    const std::uint64_t generation = ++seekGeneration_;
    queue().post(
        [this, generation, target, completion = std::move(completion)] { runSeek(generation, target, completion); });
}

bool AssetPlayerEngine::abandoned(std::uint64_t generation) const {
    return stopping_.load() || generation != seekGeneration_.load();
}

// Tries once: a movie that failed to open is not tried again, and later calls return the same
// answer. True means at least one track has a decoder.
bool AssetPlayerEngine::ensureOpen() {
    SORVEN_DCHECK_RUN_ON(*queue_);
    if (openTried_) return video_ || audio_;
    openTried_ = true;
    auto demuxer = MovieDemuxer::open(path_, &stopping_);
    if (!demuxer) return false;
    const MediaTime duration = (*demuxer)->duration();
    const bool hasVideo = (*demuxer)->hasTrack(TrackKind::video);
    if (sink_ && (*demuxer)->hasTrack(TrackKind::audio)) {
        // Each track reads through a demuxer of its own, so a movie with video is opened a second
        // time for its sound. Without video the first demuxer is handed over and not used again.
        auto own = hasVideo ? MovieDemuxer::open(path_, &stopping_) : std::move(demuxer);
        if (own) {
            (*own)->selectTrack(TrackKind::audio);
            audio_ = std::make_unique<MovieAudioTrack>(std::move(*own));
            if (!audio_->hasDecoder()) audio_.reset();
        }
    }
    if (hasVideo) {
        (*demuxer)->selectTrack(TrackKind::video);
        video_ = std::make_unique<MovieVideoTrack>(std::move(*demuxer), decoderThreads);
        if (video_->hasDecoder())
            converter_ =
                std::make_unique<VideoFrameConverter>(fourCharCode("420f"), VideoFrameConverter::WhenPoolIsEmpty::drop);
        else
            video_.reset();
    }
    // An indefinite end tells pump() to judge the end by the tracks running out.
    clock_.setEnd(duration.isNumeric() ? duration : MediaTime::indefiniteTime());
    return video_ || audio_;
}

void AssetPlayerEngine::runSeek(std::uint64_t generation, std::optional<MediaTime> target,
                                const SeekCompletion& completion) {
    SORVEN_DCHECK_RUN_ON(*queue_);
    if (abandoned(generation)) return completion({});
    noteActivity();
    if (!ensureOpen()) return completion({true, std::nullopt, clock_.itemTime(now())});

    MediaTime to = target && target->isNumeric() ? *target : clock_.itemTime(now());
    // For a 10 s movie, a target of -1 s becomes 0 and 12 s becomes 10 s.
    if (to < MediaTime::zero()) to = MediaTime::zero();
    if (const MediaTime end = clock_.end(); end.isNumeric() && to > end) to = end;

    std::optional<PixelBuffer> picture;
    if (video_) {
        // Pictures decoded for the old position must not be handed out after the jump.
        output_.clear();
        videoEnded_ = false;
        videoNeedsSeek_ = false;
        const auto result = video_->seek(to, [this, generation] { return abandoned(generation); });
        if (result == MovieVideoTrack::SeekResult::abandoned) return completion({});
        if (result == MovieVideoTrack::SeekResult::done) {
            if (auto shown = video_->next()) {
                lastPictureEnd_ = shown->end();
                // This picture goes to the completion and not into `output_`; playback carries on
                // with the one after it.
                picture = converter_->convert(*shown->frame);
            } else {
                videoEnded_ = true;
            }
        }
    }
    // The clock moves only after decoding, so if playing, time runs on from `to` once the picture
    // is ready.
    clock_.setTime(to, now());
    // Queued sound belongs to the old position. Clearing `soundPositioned_` makes the next
    // fillSound() seek to `soundFrom_`.
    if (soundPositioned_ && sink_) sink_->flush();
    soundPositioned_ = false;
    soundFrom_ = to;
    // A seek asked for while this one ran supersedes it.
    if (abandoned(generation)) return completion({});
    completion({true, std::move(picture), to});
}

void AssetPlayerEngine::startPlaying(std::function<void()> onEnd) {
    SORVEN_DCHECK_RUN_ON(*queue_);
    noteActivity();
    // Replaced even when already playing, so a second play just changes who hears of the end.
    onEnd_ = std::move(onEnd);
    if (playing_ || !ensureOpen()) return;
    if (video_ && videoNeedsSeek_) {
        videoNeedsSeek_ = false;
        output_.clear();
        videoEnded_ = video_->seek(clock_.itemTime(now())) == MovieVideoTrack::SeekResult::failed;
    } else if (video_ && !video_->isStarted()) {
        videoEnded_ = static_cast<bool>(video_->start());
    }
    playing_ = true;
    const Instant start = now();
    // The same instant serves the sound position and the clock's start, so the two line up.
    soundFrom_ = clock_.itemTime(start);
    clock_.setRate(1.0, start);
    // A fresh flag for each play: the old one stays cancelled, which keeps a delayed pump from
    // before a pause from running beside the new one.
    pumpFlag_ = std::make_shared<CancelFlag>();
    pump();
}

void AssetPlayerEngine::stopPlaying() {
    SORVEN_DCHECK_RUN_ON(*queue_);
    noteActivity();
    onEnd_ = nullptr;
    if (!playing_) return;
    playing_ = false;
    clock_.setRate(0.0, now());
    pumpFlag_->cancel();
    // Up to about 200 ms of sound is queued ahead and would play on after the pause.
    if (soundPositioned_ && sink_) sink_->flush();
    soundPositioned_ = false;
}

void AssetPlayerEngine::pump() {
    SORVEN_DCHECK_RUN_ON(*queue_);
    if (!playing_ || stopping_.load()) return;
    fillSound(clock_.itemTime(now()));
    fillPictures();
    const MediaTime position = clock_.itemTime(now());
    bool atEnd = false;
    if (clock_.end().isNumeric()) {
        atEnd = clock_.reachedEnd(now());
    } else {
        // Length unknown: the end is where both tracks ran out.
        const bool picturesDone = !video_ || (videoEnded_ && output_.size() == 0);
        const bool soundDone = !audio_ || soundEnded_;
        // Waits for the longer track: with pictures ending at 4.0 s and sound at 4.1 s, the end
        // comes at 4.1 s.
        atEnd = picturesDone && soundDone && position >= lastPictureEnd_ && position >= soundQueuedUntil_;
    }
    if (atEnd) return reachedEnd();
    queue_->postAfter(
        pumpInterval, [this] { pump(); }, pumpFlag_);
}

void AssetPlayerEngine::fillPictures() {
    // Bounded, so a pool that keeps refusing buffers cannot make one pump
    // decode the whole movie.
    for (std::size_t tries = 0; tries < picturesAhead + 2; ++tries) {
        if (!video_ || videoEnded_ || output_.size() >= picturesAhead || stopping_.load()) return;
        auto picture = video_->next([this] { return stopping_.load(); });
        if (!picture) {
            videoEnded_ = true;
            return;
        }
        // Noted even if the conversion drops the picture, so the end time follows what was
        // decoded.
        lastPictureEnd_ = picture->end();
        if (auto pixels = converter_->convert(*picture->frame))
            output_.push(picture->presentationTime, std::move(*pixels));
    }
}

void AssetPlayerEngine::fillSound(const MediaTime& position) {
    if (!audio_ || !sink_) return;
    if (!soundPositioned_) {
        soundPositioned_ = true;
        // Sound that cannot start or seek counts as ended, so playback goes on silently and can
        // still finish.
        soundEnded_ = static_cast<bool>(audio_->start()) || !audio_->seek(soundFrom_);
        soundQueuedUntil_ = soundFrom_;
    }
    const MediaTime horizon = position + MediaTime::fromDuration(soundAhead);
    const Instant host = now();
    for (int blocks = 0; blocks < 64 && !soundEnded_ && soundQueuedUntil_ < horizon; ++blocks) {
        auto block = audio_->next(MediaTime::positiveInfinityTime(), [this] { return stopping_.load(); });
        if (!block) {
            soundEnded_ = true;
            return;
        }
        // Muted blocks are still queued, which keeps sound timing going; a change of mute reaches
        // just the blocks queued after it.
        if (muted_.load()) block->mute();
        const MediaTime start = block->presentationTimeStamp();
        sink_->enqueue(*block, clock_.hostTime(start, host));
        // The block's duration is that of one sample: 1024 samples of 1/48000 s starting at 2 s
        // end near 2.021 s.
        soundQueuedUntil_ = start + block->duration() * static_cast<std::int32_t>(block->numSamples());
    }
}

// Unlike a pause, this does not flush the sink, so the last sound can play out. The handler is
// taken out and cleared before the call, so it runs once.
void AssetPlayerEngine::reachedEnd() {
    playing_ = false;
    pumpFlag_->cancel();
    clock_.setRate(0.0, now());
    soundPositioned_ = false;
    auto onEnd = std::move(onEnd_);
    onEnd_ = nullptr;
    if (onEnd) onEnd();
}

void AssetPlayerEngine::noteActivity() {
    lastActivity_ = now();
    // One check at a time is pending; further activity just moves `lastActivity_`.
    if (releaseArmed_) return;
    releaseArmed_ = true;
    queue_->postAfter(idleRelease, [this] { releaseIfIdle(); });
}

void AssetPlayerEngine::releaseIfIdle() {
    SORVEN_DCHECK_RUN_ON(*queue_);
    releaseArmed_ = false;
    const auto idleFor = now() - lastActivity_;
    if (playing_ || idleFor < idleRelease) {
        releaseArmed_ = true;
        // With activity at 0 s and 7 s, the check at 10 s finds 3 s idle and waits 7 s more,
        // releasing at 17 s.
        queue_->postAfter(playing_ ? idleRelease : idleRelease - idleFor, [this] { releaseIfIdle(); });
        return;
    }
    output_.clear();
    if (video_ && video_->isStarted()) {
        video_->stop();
        videoNeedsSeek_ = true;
    }
    if (audio_) audio_->stop();
    soundPositioned_ = false;
}

}  // namespace sorven
