// The buffer between the microphone and the output stream: its numbers
// (941 frames out of 1024 at 48 kHz, the 8096-byte cap), all-or-nothing
// pulls that write silence when short and then wait for a reserve, copies
// bounded by the destination, a converter replaced when the input format
// changes, and each failure logged once.
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "kit/live/audio/HALBuffer.h"
#include "support/TestSupport.h"
#include "tests/live/audio/AudioTestSupport.h"

namespace sorven {
namespace {

using test::floatSample;

std::vector<float> ramp(std::size_t count, float from = 1.0f) {
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

// Everything buffered, pulled in one go.
std::vector<float> pullAll(HALBuffer& buffer) {
    std::vector<float> out(buffer.bufferedByteCount() / sizeof(float));
    AudioOutputBuffer destination{out.data(), static_cast<std::uint32_t>(out.size() * sizeof(float))};
    buffer.pull(static_cast<std::uint32_t>(out.size()), {&destination, 1});
    return out;
}

TEST(HALBufferTest, OneBufferOf1024FramesAt48kHzMakesAtMost941Frames) {
    EXPECT_EQ(HALBuffer::outputCapacity(48000, 1024), 941u);
    EXPECT_EQ(HALBuffer::outputCapacity(44100, 512), 512u);

    HALBuffer buffer;
    std::size_t total = 0;
    for (int i = 0; i < 10; ++i) {
        buffer.store(floatSample(test::sine(1000, 48000, 1024, 2, 1024 * i), 48000, 2));
        EXPECT_LE(buffer.bufferedByteCount(), 941u * 4);
        total += pullAll(buffer).size();
    }
    // The resampler holds back its filter's delay once, at the start.
    EXPECT_LE(total, 9410u);
    EXPECT_GE(total, 9410u - 64);
}

struct PullCase {
    const char* name;
    std::size_t stored;        // samples stored at 44.1 kHz mono, 1, 2, 3, …
    std::uint32_t frameCount;  // frames pulled
    std::uint32_t capacity;    // bytes the destination holds
    std::size_t firstTaken;    // value of the first sample taken; 0: silence
    std::size_t leftBytes;     // bytes still buffered afterwards
};

TEST(HALBufferTest, PullsAreAllOrNothingAndBoundedByTheDestination) {
    const PullCase cases[] = {
        {"a short pull writes silence and takes nothing", 250, 512, 2048, 0, 1000},
        {"an exact pull empties the buffer", 512, 512, 2048, 1, 0},
        {"a pull takes the oldest samples", 600, 512, 2048, 1, 352},
        {"a 0-frame pull writes nothing", 0, 0, 2048, 0, 0},
        {"only the newest 8096 bytes are kept", 3000, 2024, 8096, 3000 - 2024 + 1, 0},
        {"a pull beyond the cap is always short", 3000, 2025, 8100, 0, 8096},
        {"a copy stops at the destination's capacity", 512, 512, 100, 1, 0},
        {"silence stops at the destination's capacity", 10, 512, 100, 0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HALBuffer buffer;
        // In pieces, as a microphone delivers.
        for (std::size_t done = 0; done < c.stored; done += 1000) {
            const auto piece = ramp(std::min<std::size_t>(1000, c.stored - done), static_cast<float>(done + 1));
            buffer.store(floatSample(piece, 44100));
        }
        // Two destinations with a guard after the capacity; both get the same samples.
        std::array<std::vector<std::uint8_t>, 2> memory;
        std::array<AudioOutputBuffer, 2> destinations;
        for (int i = 0; i < 2; ++i) {
            memory[i].assign(c.capacity + 16, 0x7F);
            destinations[i] = {memory[i].data(), c.capacity, 12345};
        }
        buffer.pull(c.frameCount, destinations);

        const auto expectedSize = std::min<std::uint32_t>(c.frameCount * 4, c.capacity);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(destinations[i].size, expectedSize);
            std::vector<float> written(expectedSize / 4);
            if (expectedSize > 0) std::memcpy(written.data(), memory[i].data(), expectedSize);
            for (std::size_t k = 0; k < written.size(); ++k) {
                const float expected = c.firstTaken == 0 ? 0.0f : static_cast<float>(c.firstTaken + k);
                ASSERT_EQ(written[k], expected) << "sample " << k;
            }
            for (std::size_t k = c.capacity; k < memory[i].size(); ++k) ASSERT_EQ(memory[i][k], 0x7F) << "guard " << k;
        }
        EXPECT_EQ(buffer.bufferedByteCount(), c.leftBytes);
        EXPECT_EQ(buffer.shortPullCount(), c.firstTaken == 0 && c.frameCount > 0 ? 1u : 0u);
    }
}

TEST(HALBufferTest, AfterAShortPullPullsWaitForTwoRequestsInReserve) {
    HALBuffer buffer;
    const auto pull = [&](std::uint32_t frames) {
        std::vector<float> out(frames, -1.0f);
        AudioOutputBuffer destination{out.data(), static_cast<std::uint32_t>(out.size() * sizeof(float))};
        buffer.pull(frames, {&destination, 1});
        return out.front();
    };
    std::size_t stored = 0;
    const auto store = [&](std::size_t count) {
        buffer.store(floatSample(ramp(count, static_cast<float>(stored + 1)), 44100));
        stored += count;
    };
    store(250);
    EXPECT_EQ(pull(512), 0.0f);
    store(300);
    EXPECT_EQ(pull(512), 0.0f) << "550 buffered: a request, but no reserve";
    store(950);
    EXPECT_EQ(pull(512), 0.0f) << "1500 buffered: less than two requests in reserve";
    store(36);
    EXPECT_EQ(pull(512), 1.0f);
    EXPECT_EQ(pull(512), 513.0f) << "once taking again, a request's worth is enough";
    EXPECT_EQ(pull(512), 1025.0f);
    EXPECT_EQ(buffer.bufferedByteCount(), 0u);
    EXPECT_EQ(buffer.shortPullCount(), 3u);
    // The reserve is bounded by the cap, so a request over half of it still resumes.
    EXPECT_EQ(pull(1500), 0.0f);
    store(HALBuffer::bufferSamples);
    EXPECT_EQ(pull(1500), static_cast<float>(stored - HALBuffer::bufferSamples + 1));
}

TEST(HALBufferTest, ASampleBufferInAnotherRateGetsAFreshConverter) {
    HALBuffer buffer;
    for (int i = 0; i < 20; ++i) {
        buffer.store(floatSample(test::sine(1000, 48000, 480, 1, 480 * i), 48000));
        pullAll(buffer);
    }
    // A converter kept from 48 kHz would read this 1 kHz tone as 1.5 kHz.
    std::vector<float> out;
    std::size_t produced = 0;
    for (int i = 0; i < 20; ++i) {
        buffer.store(floatSample(test::sine(1000, 32000, 320, 1, 320 * i), 32000));
        auto pulled = pullAll(buffer);
        produced += pulled.size();
        out.insert(out.end(), pulled.begin(), pulled.end());
    }
    EXPECT_NEAR(test::frequencyOf(out, 44100), 1000, 10);
    EXPECT_NEAR(static_cast<double>(produced), 20 * 441.0, 64);
}

TEST(HALBufferTest, EachFailureIsLoggedOnceAndTheBufferSkipped) {
    test::configureConstantsForTests();
    HALBuffer buffer;

    AudioStreamDescription aac{44100, AudioFormatID::aac, 0, 0, 1024, 0, 2, 0};
    AudioStreamDescription int24 = AudioStreamDescription::float32(48000, 2, true);
    int24.formatFlags = AudioFormatFlags::isSignedInteger | AudioFormatFlags::isPacked;
    int24.bitsPerChannel = 24;
    int24.bytesPerFrame = int24.bytesPerPacket = 6;
    const struct {
        const char* message;
        SampleBuffer sample;
    } cases[] = {
        {"Audio not in linearPCM format: <FormatDescription 'aac ', 2 ch, 44100 Hz>",
         test::audioSample(aac, std::vector<std::uint8_t>(300, 1), 1)},
        // 100 frames of stereo float announced, 10 bytes of data.
        {"pcmFrom failed with error: ",
         test::audioSample(AudioStreamDescription::float32(48000, 2, true), std::vector<std::uint8_t>(10, 0), 100)},
        {"Failed to create converter from input: ", test::audioSample(int24, std::vector<std::uint8_t>(600, 0), 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // What the log handler writes (the log stream republishes every call).
        testing::internal::CaptureStdout();
        buffer.store(c.sample);
        buffer.store(c.sample);
        const auto written = testing::internal::GetCapturedStdout();
        EXPECT_EQ(test::occurrences(written, c.message), 1) << written;
        EXPECT_EQ(buffer.bufferedByteCount(), 0u);
    }
}

}  // namespace
}  // namespace sorven
