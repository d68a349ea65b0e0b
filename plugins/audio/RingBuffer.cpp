#include "plugins/audio/RingBuffer.h"

#include <cmath>
#include <limits>
#include <new>

#include "plugins/audio/SampleOps.h"

namespace sorven::audio {

namespace {

// Truncates toward zero like a plain conversion, but defined for every
// double: not-a-number counts as 0, and values beyond the 64-bit range stop
// at its ends.
std::int64_t frameOf(double sampleTime) {
    if (std::isnan(sampleTime)) return 0;
    constexpr double limit = 9223372036854774784.0;  // largest double below 2^63
    if (sampleTime >= limit) return std::numeric_limits<std::int64_t>::max();
    if (sampleTime <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(sampleTime);
}

}  // namespace

std::unique_ptr<RingBuffer> RingBuffer::make(std::uint32_t sampleCount, std::uint32_t channelCount) {
    if (sampleCount == 0 || channelCount == 0) return nullptr;
    const std::size_t total = std::size_t{sampleCount} * channelCount;
    std::unique_ptr<float[]> samples(new (std::nothrow) float[total]());
    if (!samples) return nullptr;
    return std::unique_ptr<RingBuffer>(new (std::nothrow) RingBuffer(std::move(samples), sampleCount, channelCount));
}

RingBuffer::RingBuffer(std::unique_ptr<float[]> samples, std::uint32_t sampleCount, std::uint32_t channelCount)
    : samples_(std::move(samples)),
      sampleCount_(sampleCount),
      channelCount_(channelCount),
      total_(std::size_t{sampleCount} * channelCount) {}

std::size_t RingBuffer::positionOf(double sampleTime) const {
    // The frame modulo the ring, made non-negative, then scaled to samples:
    // the same position as (frame x channels) mod total, without overflow.
    const std::int64_t frame = frameOf(sampleTime);
    const auto frames = static_cast<std::int64_t>(sampleCount_);
    std::int64_t position;
    if ((frames & (frames - 1)) == 0) {
        // A power-of-two ring (the driver's is): the mask is the non-negative
        // modulo in two's complement, without a division.
        position = frame & (frames - 1);
    } else {
        position = frame % frames;
        if (position < 0) position += frames;
    }
    return static_cast<std::size_t>(position) * channelCount_;
}

void RingBuffer::write(std::size_t count, const float* from, double sampleTime) {
    if (count == 0 || !from) return;
    std::size_t start = positionOf(sampleTime);
    if (count > total_) {
        // Earlier samples would be overwritten by later ones a ring-full on.
        const std::size_t skipped = count - total_;
        from += skipped;
        start = (start + skipped % total_) % total_;
        count = total_;
    }
    const std::size_t room = total_ - start;
    if (count <= room) {
        copySamples(from, samples_.get() + start, count);
    } else {
        copySamples(from, samples_.get() + start, room);
        copySamples(from + room, samples_.get(), count - room);
    }
    isClear_.store(false, std::memory_order_relaxed);
}

void RingBuffer::read(std::size_t count, float* to, double sampleTime) const {
    if (count == 0 || !to) return;
    const std::size_t start = positionOf(sampleTime);
    const std::size_t fromRing = count < total_ ? count : total_;
    const std::size_t room = total_ - start;
    if (fromRing <= room) {
        copySamples(samples_.get() + start, to, fromRing);
    } else {
        copySamples(samples_.get() + start, to, room);
        copySamples(samples_.get(), to + room, fromRing - room);
    }
    if (count > fromRing) clearSamples(to + fromRing, count - fromRing);
}

void RingBuffer::clear() {
    clearSamples(samples_.get(), total_);
    isClear_.store(true, std::memory_order_relaxed);
}

}  // namespace sorven::audio
