// The loop-back ring on its own: positions for every sample time (negative,
// huge, infinite, not a number), transfers split at the ring's end, and
// transfers longer than the ring, all inside the storage.
#include "plugins/audio/RingBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace sorven::audio {
namespace {

constexpr std::uint32_t kFrames = 16384;

// Starts at 1 so that no sample equals the 0 of an empty slot. The values are whole numbers far
// below 2^24, which a float holds exactly, so tests can compare with ==.
std::vector<float> ramp(std::size_t count, float first = 1.0f) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = first + static_cast<float>(i);
    return samples;
}

TEST(RingBuffer, PositionIsTheFrameModuloTheRingAndNeverNegative) {
    auto ring = RingBuffer::make(kFrames, 1);
    ASSERT_TRUE(ring);
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut towards zero, so -0.5 is frame 0 and not the frame before it. Times beyond
    // 64 bits saturate: 2^63 - 1 leaves 16383 modulo 16384, and -2^63 leaves 0. Not-a-number
    // counts as frame 0.
    const std::pair<double, std::size_t> cases[] = {
        {0.0, 0},          {5.0, 5},          {16389.0, 5},
        {16383.9, 16383},  {-0.5, 0},         {-1.0, 16383},
        {-16384.0, 0},     {-16385.0, 16383}, {1e15 + 3, static_cast<std::size_t>((1'000'000'000'000'003LL) % kFrames)},
        {std::nan(""), 0}, {inf, 16383},      {1e300, 16383},
        {-inf, 0},         {-1e300, 0},
    };
    for (auto [time, position] : cases) EXPECT_EQ(ring->positionOf(time), position) << time;
}

TEST(RingBuffer, RingsOfOtherSizesUseTheSameNonNegativeModulo) {
    // 1000 is not a power of two, so masking the low bits would give wrong positions here while
    // passing with 16384.
    auto ring = RingBuffer::make(1000, 1);
    ASSERT_TRUE(ring);
    const std::pair<double, std::size_t> cases[] = {
        {5.0, 5}, {1005.0, 5}, {-1.0, 999}, {-1000.0, 0}, {-1001.0, 999}, {std::nan(""), 0}, {1e300, 807},
    };
    // 2^63 - 1 = 9223372036854775807, which leaves 807 modulo 1000.
    for (auto [time, position] : cases) EXPECT_EQ(ring->positionOf(time), position) << time;
}

TEST(RingBuffer, PositionsCountWholeFramesOfInterleavedChannels) {
    auto ring = RingBuffer::make(kFrames, 2);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->totalSamples(), 2u * kFrames);
    EXPECT_EQ(ring->positionOf(5), 10u);
    EXPECT_EQ(ring->positionOf(16389), 10u);
    // The last frame's first sample, two before the end because a frame holds two.
    EXPECT_EQ(ring->positionOf(-1), 2u * kFrames - 2);
    // A stereo transfer over the end wraps frame by frame.
    const auto samples = ramp(8);
    // Counts are in samples but times in frames: these 8 samples are 4 frames, two at the end of
    // the ring and two at its start.
    ring->write(samples.size(), samples.data(), kFrames - 2);
    std::vector<float> back(8);
    // Frame -2 is the same place as kFrames - 2.
    ring->read(back.size(), back.data(), -2);
    EXPECT_EQ(back, samples);
}

TEST(RingBuffer, TransfersOverTheEndContinueAtTheStart) {
    auto ring = RingBuffer::make(kFrames, 1);
    const auto samples = ramp(512);
    // From 16000 there are 16384 - 16000 = 384 slots left, so the remaining 128 samples go to the
    // start.
    ring->write(samples.size(), samples.data(), 16000);
    EXPECT_FALSE(ring->isClear());
    std::vector<float> tail(384), head(128), whole(512);
    ring->read(tail.size(), tail.data(), 16000);
    ring->read(head.size(), head.data(), 0);
    // This time is -384, which maps to position 16000 again, so one read crosses the end just as
    // the write did.
    ring->read(whole.size(), whole.data(), 16000 - 16384);
    EXPECT_EQ(tail, std::vector<float>(samples.begin(), samples.begin() + 384));
    EXPECT_EQ(head, std::vector<float>(samples.begin() + 384, samples.end()));
    EXPECT_EQ(whole, samples);
}

TEST(RingBuffer, AWriteLongerThanTheRingKeepsItsLastRingFull) {
    auto ring = RingBuffer::make(kFrames, 1);
    // The 100 extra samples make the transfer overlap itself, so its first 100 must not survive.
    const auto samples = ramp(kFrames + 100);
    ring->write(samples.size(), samples.data(), 7);
    std::vector<float> back(kFrames);
    // Sample i of the transfer belongs at 7 + i; the last ring-full starts at 107.
    ring->read(back.size(), back.data(), 107);
    EXPECT_EQ(back, std::vector<float>(samples.begin() + 100, samples.end()));
}

TEST(RingBuffer, AReadLongerThanTheRingGetsOneRingFullThenZeros) {
    auto ring = RingBuffer::make(kFrames, 1);
    const auto samples = ramp(kFrames);
    ring->write(samples.size(), samples.data(), 0);
    // Ten elements longer than the count read below, and filled with a value the ring never holds,
    // so the zeros and the untouched tail can be told apart.
    std::vector<float> back(kFrames + 60, -1.0f);
    ring->read(kFrames + 50, back.data(), 0);
    EXPECT_EQ(std::vector<float>(back.begin(), back.begin() + kFrames), samples);
    for (std::size_t i = kFrames; i < kFrames + 50; ++i) EXPECT_EQ(back[i], 0.0f) << i;
    for (std::size_t i = kFrames + 50; i < back.size(); ++i) EXPECT_EQ(back[i], -1.0f) << i;  // past the count
}

TEST(RingBuffer, HostileTimesAndCountsStayInsideTheStorage) {
    // Run under the sanitizer preset: any access outside the ring is reported.
    auto ring = RingBuffer::make(kFrames, 1);
    const double inf = std::numeric_limits<double>::infinity();
    // 9.3e18 lies just past the largest signed 64-bit number, about 9.22e18, where a plain
    // conversion to an integer would be undefined.
    const double times[] = {-1.0, -16384.5, -1e18, 9.3e18, -9.3e18, 1e300, -1e300, inf, -inf, std::nan(""), 16383.99};
    // Covers nothing, one sample, one either side of a full ring, and more than two rings. The
    // buffer has to be as long as the largest count.
    const std::size_t counts[] = {0, 1, 511, 16383, 16384, 16385, 40000};
    std::vector<float> buffer(40000, 0.5f);
    for (double time : times)
        for (std::size_t count : counts) {
            ring->write(count, buffer.data(), time);
            ring->read(count, buffer.data(), time);
        }
    ring->clear();
    EXPECT_TRUE(ring->isClear());
    // After the clear, the wrapped part and the part beyond one ring must both read as zeros,
    // replacing whatever the loop left in the buffer.
    ring->read(buffer.size(), buffer.data(), -3.0);
    for (float sample : buffer) ASSERT_EQ(sample, 0.0f);
}

TEST(RingBuffer, NoStorageForNoFramesOrChannels) {
    EXPECT_FALSE(RingBuffer::make(0, 1));
    EXPECT_FALSE(RingBuffer::make(kFrames, 0));
}

}  // namespace
}  // namespace sorven::audio
