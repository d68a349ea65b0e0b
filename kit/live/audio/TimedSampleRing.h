// Movie sound on its way to a real-time output, each stretch with the host
// instant at which its first frame is to be heard. The producer (a player's
// worker) pushes blocks of interleaved float frames; the consumer (a
// PipeWire process callback) renders one quantum at a time, told when that
// quantum's first frame will be heard. A stretch that is early gets silence
// before it, one that is late loses its late part, so the sound keeps with
// the pictures. Within the tolerances a stretch plays as it comes, so jitter
// and a busy machine cost no clicks; sound that lags is noticed later than
// sound that leads, so lateness is tolerated longer. `flush` drops everything pushed before it; the
// consumer throws that away on its next quantum.
//
// Threads: `push` and `flush` from one producer thread at a time; `render`
// from one real-time thread, under the real-time rule of
// kit/platform/RealtimeRing.h (the storage is made by the constructor).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/platform/Clock.h"
#include "kit/platform/RealtimeRing.h"

namespace sorven {

class TimedSampleRing {
public:
    static constexpr Duration earlyTolerance = std::chrono::milliseconds(20);
    static constexpr Duration lateTolerance = std::chrono::milliseconds(80);

    TimedSampleRing(std::uint32_t channels, double sampleRate, std::size_t capacityFrames);
    TimedSampleRing(const TimedSampleRing&) = delete;
    TimedSampleRing& operator=(const TimedSampleRing&) = delete;

    std::uint32_t channels() const { return channels_; }
    double sampleRate() const { return sampleRate_; }

    // Producer side. Takes `frames` frames (fewer when the ring is full) to
    // be heard from `playAt` on; returns how many it took.
    std::size_t push(const float* interleaved, std::size_t frames, Instant playAt);
    void flush();

    // Consumer side. Fills `frames` frames of `out`, the first of which is
    // heard at `heardAt`, with what is due then and silence elsewhere;
    // returns the frames of sound among them. Real-time safe.
    std::size_t render(float* out, std::size_t frames, Instant heardAt) noexcept;

private:
    struct Stretch {
        Instant playAt;
        std::uint32_t frames = 0;
        std::uint32_t generation = 0;
    };

    Duration framesDuration(double frames) const;
    double framesIn(Duration duration) const;
    void discard(std::size_t frames) noexcept;

    const std::uint32_t channels_;
    const double sampleRate_;
    RealtimeRing<float> samples_;
    RealtimeRing<Stretch> stretches_;
    // Counts flushes; a stretch pushed before the latest is stale.
    std::atomic<std::uint32_t> generation_{0};

    // Consumer side: the stretch being played and how far.
    Stretch current_{};
    bool hasCurrent_ = false;
    std::uint32_t consumed_ = 0;
    std::unique_ptr<float[]> scratch_;
};

}  // namespace sorven
