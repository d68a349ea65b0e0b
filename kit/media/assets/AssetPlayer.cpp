/*
 * Connects two engines on one file to the published streams. Each play takes a new session number,
 * and its timer ticks and end handler carry that number; a pause or an end raises it again, so
 * callbacks still queued from before find a mismatch and return. Playing is handled on the main
 * loop, while seek results go straight from an engine's worker to the stream of the engine that
 * sought.
 */
#include "kit/media/assets/AssetPlayer.h"

#include "kit/core/Log.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

namespace {
std::shared_ptr<AudioSink> orDefault(std::shared_ptr<AudioSink> sink) {
    return sink ? std::move(sink) : AudioSink::makeDefault();
}
}  // namespace

// The skimming engine gets no sink, so it never opens a sound track.
AssetPlayer::AssetPlayer(const std::filesystem::path& url, std::shared_ptr<AudioSink> sink)
    : scrubbing_(url, "scrubbing", orDefault(std::move(sink))), skimming_(url, "skimming", nullptr) {}

AssetPlayer::~AssetPlayer() {
    // Nothing of ours runs from here on: ticks, seek completions and end
    // handlers still on their way are dropped.
    safety_.cancel();
    timer_.cancel();
}

void AssetPlayer::play(MediaTime until) {
    SORVEN_DCHECK_RUN_ON(MainLoop::shared());
    const std::uint64_t session = ++session_;
    // The engine calls this on its worker, but `session_` and `timer_` belong to the main loop, so
    // the end is posted there.
    scrubbing_.play(safety_.bind(
        [this, session] { MainLoop::shared().post(safety_.wrap([this, session] { endOfItem(session); })); }));
    timer_ = Timer::repeating(MainLoop::shared(), tickInterval,
                              safety_.bind([this, until, session] { tick(until, session); }));
}

void AssetPlayer::pause() {
    SORVEN_DCHECK_RUN_ON(MainLoop::shared());
    ++session_;
    scrubbing_.pause();
    timer_.cancel();
}

void AssetPlayer::tick(const MediaTime& until, std::uint64_t session) {
    SORVEN_DCHECK_RUN_ON(MainLoop::shared());
    // play() only queues work on the engine, so the first ticks may find the rate still zero; they
    // publish nothing and wait for the next.
    if (session != session_ || scrubbing_.rate() == 0.0) return;
    const MediaTime time = scrubbing_.itemTime(HostClock::shared().now());
    if (time > until) {
        // Raised before pausing, so an end the engine has already posted is ignored and one play
        // gives one end event.
        ++session_;
        scrubbing_.pause();
        timer_.cancel();
        didEnd_ = EndEvent{};
        return;
    }
    // Written as a negation so that a NaN is turned away too; `<= 0` would let it through.
    if (!(time.seconds() > 0)) return;
    itemTime_ = time.seconds();
    if (auto picture = scrubbing_.copyNewPixelBuffer(time)) {
        const SampleTimingInfo timing{MediaTime::make(1, 30), MediaTime::fromInstant(HostClock::shared().now()),
                                      MediaTime::invalidTime()};
        if (auto frame = SampleBuffer::make(std::move(*picture), timing))
            scrubbingSampleBuffer_.send(std::move(*frame));
    }
}

// The engine has set its own rate to zero before reporting the end, so no pause is needed here.
void AssetPlayer::endOfItem(std::uint64_t session) {
    SORVEN_DCHECK_RUN_ON(MainLoop::shared());
    // A pause, a new play or the tick's own end came first.
    if (session != session_) return;
    ++session_;
    timer_.cancel();
    didEnd_ = EndEvent{};
}

void AssetPlayer::scrub(std::optional<MediaTime> time) {
    SORVEN_DCHECK_RUN_ON(MainLoop::shared());
    scrubbing_.seek(time, safety_.bind([this](AssetPlayerEngine::SeekOutcome outcome) {
        showSeekResult(std::move(outcome), scrubbingSampleBuffer_);
    }));
}

void AssetPlayer::skim(std::optional<MediaTime> time) {
    SORVEN_DCHECK_RUN_ON(MainLoop::shared());
    skimming_.seek(time, safety_.bind([this](AssetPlayerEngine::SeekOutcome outcome) {
        showSeekResult(std::move(outcome), skimmingSampleBuffer_);
    }));
}

// Runs on the engine's worker, so it touches just the stream it is given. A superseded seek stays
// silent; a finished one without a usable frame is logged.
void AssetPlayer::showSeekResult(AssetPlayerEngine::SeekOutcome outcome, SampleBufferStream& stream) {
    if (!outcome.finished) return;
    if (outcome.picture) {
        if (auto frame = SampleBuffer::make(std::move(*outcome.picture), std::nullopt)) {
            stream.send(std::move(*frame));
            return;
        }
    }
    Log::debug("Could not copy pixel buffer at time: " + outcome.currentTime.description());
}

}  // namespace sorven
