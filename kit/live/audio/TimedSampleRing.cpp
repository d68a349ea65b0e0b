/*
 * Carries sound with play times from one pushing thread to one rendering thread. A push writes its
 * samples to one ring and a stretch, with start, length and generation, to another; `render` takes
 * stretches in order and pads, drops or copies so that frames land at their instants. The rings
 * must stay in step: a stretch's frames are all popped or discarded before the next stretch is
 * taken.
 */
#include "kit/live/audio/TimedSampleRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorven {

namespace {
constexpr std::size_t maxStretches = 1024;
constexpr std::size_t scratchFrames = 1024;
}  // namespace

TimedSampleRing::TimedSampleRing(std::uint32_t channels, double sampleRate, std::size_t capacityFrames)
    : channels_(channels),
      sampleRate_(sampleRate),
      samples_(capacityFrames * channels),
      stretches_(maxStretches),
      scratch_(std::make_unique<float[]>(scratchFrames * channels)) {}

Duration TimedSampleRing::framesDuration(double frames) const {
    return Duration(static_cast<Duration::rep>(std::llround(frames * 1e9 / sampleRate_)));
}

double TimedSampleRing::framesIn(Duration duration) const {
    return static_cast<double>(duration.count()) * sampleRate_ / 1e9;
}

std::size_t TimedSampleRing::push(const float* interleaved, std::size_t frames, Instant playAt) {
    // Without room for a stretch nothing is stored, as samples that no stretch describes would
    // shift all later sound.
    if (frames == 0 || stretches_.writeAvailable() == 0) return 0;
    // Whole frames only: 7 free floats hold 3 stereo frames.
    const std::size_t taken = std::min<std::size_t>({frames, samples_.writeAvailable() / channels_, UINT32_MAX});
    if (taken == 0) return 0;
    samples_.push(interleaved, taken * channels_);
    // The samples go first: the consumer trusts a stretch's frames to be there.
    stretches_.push(Stretch{playAt, static_cast<std::uint32_t>(taken), generation_.load(std::memory_order_relaxed)});
    return taken;
}

// Touches neither ring, since taking samples out belongs to the rendering thread.
void TimedSampleRing::flush() { generation_.fetch_add(1, std::memory_order_release); }

void TimedSampleRing::discard(std::size_t frames) noexcept {
    while (frames > 0) {
        // 2,500 frames go as 1,024, 1,024 and 452, because the scratch space is fixed and nothing
        // may be allocated here.
        const std::size_t chunk = std::min(frames, scratchFrames);
        if (samples_.pop(scratch_.get(), chunk * channels_) == 0) return;
        frames -= chunk;
    }
}

std::size_t TimedSampleRing::render(float* out, std::size_t frames, Instant heardAt) noexcept {
    const std::uint32_t generation = generation_.load(std::memory_order_acquire);
    std::size_t written = 0, sound = 0;
    while (written < frames) {
        if (!hasCurrent_) {
            if (!stretches_.pop(current_)) break;
            hasCurrent_ = true;
            consumed_ = 0;
        }
        const std::size_t left = current_.frames - consumed_;
        // Older than the latest flush (a stretch pushed after a flush that
        // this quantum has not seen yet is newer, and plays).
        if (static_cast<std::int32_t>(current_.generation - generation) < 0) {
            discard(left);
            hasCurrent_ = false;
            continue;
        }
        const Instant due = current_.playAt + framesDuration(consumed_);
        const Instant at = heardAt + framesDuration(static_cast<double>(written));
        if (due - at > earlyTolerance) {
            // Sound due in 10 ms at 48 kHz gets 480 frames of silence. Rounding up gives at least
            // one frame, so the loop moves on; the stretch stays current, even into the next
            // quantum.
            const auto gap = std::min(frames - written, static_cast<std::size_t>(std::ceil(framesIn(due - at))));
            std::memset(out + written * channels_, 0, gap * channels_ * sizeof(float));
            written += gap;
            continue;
        }
        if (at - due > lateTolerance) {
            // 20 ms late at 48 kHz drops 960 frames, or the 480 left in a shorter stretch, after
            // which the next one is judged afresh.
            const auto late = std::min(left, static_cast<std::size_t>(framesIn(at - due)));
            discard(late);
            consumed_ += static_cast<std::uint32_t>(late);
            if (consumed_ == current_.frames) hasCurrent_ = false;
            continue;
        }
        const std::size_t wanted = std::min(left, frames - written);
        const std::size_t got = samples_.pop(out + written * channels_, wanted * channels_) / channels_;
        written += got;
        sound += got;
        consumed_ += static_cast<std::uint32_t>(got);
        // Fewer samples than the stretch promised cannot happen; should it,
        // the stretch ends rather than waiting for samples forever.
        if (consumed_ == current_.frames || got < wanted) hasCurrent_ = false;
    }
    std::memset(out + written * channels_, 0, (frames - written) * channels_ * sizeof(float));
    // Counts frames taken from the ring, without the silence around them.
    return sound;
}

}  // namespace sorven
