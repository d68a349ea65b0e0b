// The loop-back store: `sampleCount` frames of `channelCount` interleaved
// 32-bit float samples, addressed by sample time modulo the ring. Made when
// I/O starts and released when it stops; between those only the host's I/O
// thread touches it, without a lock.
//
// Whatever the sample time (negative, huge, not a number) and whatever the
// number of samples, nothing outside the ring's storage is read or written:
// positions use a non-negative modulo and transfers longer than the ring are
// split at its end and cut to its length.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sorven::audio {

class RingBuffer {
public:
    // A zero-filled, clear ring; nothing when its storage cannot be had.
    static std::unique_ptr<RingBuffer> make(std::uint32_t sampleCount, std::uint32_t channelCount);

    std::uint32_t sampleCount() const { return sampleCount_; }
    std::uint32_t channelCount() const { return channelCount_; }
    std::size_t totalSamples() const { return total_; }
    bool isClear() const { return isClear_.load(std::memory_order_relaxed); }

    // Copies `count` samples from `from` into the ring, starting at the
    // position of `sampleTime`. Of a transfer longer than the ring only the
    // last ring-full is kept, where a sample-by-sample copy would leave it.
    void write(std::size_t count, const float* from, double sampleTime);
    // Copies `count` samples from the ring, starting at the position of
    // `sampleTime`, into `to`. Past one ring-full, `to` receives zeros.
    void read(std::size_t count, float* to, double sampleTime) const;
    // Zero-fills the ring and marks it clear.
    void clear();

    // The sample offset in the ring where `sampleTime` starts.
    std::size_t positionOf(double sampleTime) const;

private:
    RingBuffer(std::unique_ptr<float[]> samples, std::uint32_t sampleCount, std::uint32_t channelCount);

    std::unique_ptr<float[]> samples_;
    std::uint32_t sampleCount_;
    std::uint32_t channelCount_;
    std::size_t total_;
    // Read by diagnostics on other threads while the I/O thread changes it.
    std::atomic<bool> isClear_{true};
};

}  // namespace sorven::audio
