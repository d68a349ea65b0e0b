// One cycle of the output that plays the HAL buffer into the virtual
// microphone. Whatever keeps the output's time calls `run` once a cycle with
// the cycle's destination and the frames it asks for: PipeWire's graph in
// the product (PipeWireOutputUnit's process callback), a virtual clock in
// tests, so the cycle's timing, missed deadlines included, can be played
// out exactly. It pulls at most `AudioOutputUnit::maxQuantum` frames, never
// more than fit, and counts the frames played, silence included.
//
// Threads: `run` from one real-time thread at a time, under the real-time
// rule of kit/platform/RealtimeRing.h; `framesPlayed` from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "kit/live/audio/AudioOutputUnit.h"
#include "kit/live/audio/HALBuffer.h"

namespace sorven {

class AudioOutputCycle {
public:
    // `buffer` must outlive the cycle.
    explicit AudioOutputCycle(HALBuffer& buffer) : buffer_(buffer) {}
    AudioOutputCycle(const AudioOutputCycle&) = delete;
    AudioOutputCycle& operator=(const AudioOutputCycle&) = delete;

    // Fills `capacity` bytes at `data` with up to `requested` frames (0: as
    // many as fit) of 32-bit float mono; returns the bytes written.
    // Real-time safe.
    std::uint32_t run(void* data, std::uint32_t capacity, std::uint64_t requested) noexcept;

    std::uint64_t framesPlayed() const noexcept { return framesPlayed_.load(std::memory_order_relaxed); }

private:
    HALBuffer& buffer_;
    std::atomic<std::uint64_t> framesPlayed_{0};
};

}  // namespace sorven
