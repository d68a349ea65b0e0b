// The hand-over between the microphone and the output stream that plays into
// the virtual microphone. `store` converts each captured sample buffer to
// 44.1 kHz mono 32-bit float and appends it; only the newest 8096 bytes
// (2,024 samples, about 46 ms) are kept, so a slow reader hears fresh sound
// rather than late sound. `pull` hands the oldest samples to the output, all
// or nothing: when fewer are buffered than asked for, it writes silence and
// takes nothing. After such a pull it waits until it holds two requests
// more than it is asked for (within the cap), so it resumes with a reserve,
// and stores that come a cycle or two late cost no further silence.
//
// Threads: `store` is called from one thread at a time (the microphone
// session's queue), which owns the converter. `pull` is called from one
// real-time thread (the output stream's process callback) and follows the
// real-time rule of kit/platform/RealtimeRing.h: the samples cross in a
// lock-free ring, and `pull` allocates nothing, locks nothing, waits for
// nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kit/media/AudioBuffer.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/RealtimeRing.h"

namespace sorven {

// One destination buffer of a pull: `capacity` bytes at `data`; `pull` sets
// `size` to the bytes it wrote.
struct AudioOutputBuffer {
    void* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t size = 0;
};

class HALBuffer {
public:
    static constexpr double outputSampleRate = 44100.0;
    static constexpr std::size_t bufferSize = 8096;
    static constexpr std::size_t bufferSamples = bufferSize / sizeof(float);
    // Requests' worth held back after running dry: a microphone queue two
    // cycles late then costs nothing (about 21 ms at the usual quantum).
    static constexpr std::size_t reserveRequests = 2;

    // Output frames made room for when converting `frames` input frames at
    // `inputSampleRate`: ceil(44100 / rate × frames).
    static std::uint64_t outputCapacity(double inputSampleRate, std::uint32_t frames);

    HALBuffer();
    ~HALBuffer();
    HALBuffer(const HALBuffer&) = delete;
    HALBuffer& operator=(const HALBuffer&) = delete;

    // Converts and appends one audio sample buffer. Linear PCM only; each
    // kind of failure is logged once per process and the buffer skipped.
    void store(const SampleBuffer& sampleBuffer);

    // Fills every buffer with the oldest `frameCount` samples when that many
    // are buffered (`reserveRequests` requests more, within the cap, after a
    // pull that found too little), else with silence, taking nothing. Each
    // copy stops at the buffer's capacity. Real-time safe.
    void pull(std::uint32_t frameCount, std::span<AudioOutputBuffer> buffers) noexcept;

    // Bytes a pull could take now. Reader side (the thread that pulls).
    std::size_t bufferedByteCount() const noexcept;
    // Pulls that found too little and wrote silence; any thread.
    std::uint64_t shortPullCount() const noexcept { return shortPulls_.load(std::memory_order_relaxed); }

private:
    struct Converter;

    void append(const float* samples, std::size_t count);
    void dropOlderThanNewest() noexcept;

    // Owned by the storing thread.
    std::unique_ptr<Converter> converter_;
    std::vector<float> converted_;

    // Shared with the reader: the ring, and the writer's notice that it
    // found the ring full (the reader then drops what is there, which is
    // older than what could not be stored).
    RealtimeRing<float> ring_;
    std::atomic<bool> overflowed_{false};
    // The reader's own scratch space, made here.
    std::unique_ptr<float[]> scratch_;
    std::atomic<std::uint64_t> shortPulls_{0};
    // Reader side: the last pull found too little.
    bool refilling_ = false;
};

}  // namespace sorven
