// The timed hand-over of movie sound to a real-time output: a stretch plays
// when it is due (silence before an early one, the late part of a late one
// skipped, either within its tolerance played as it comes), stretches join
// across quanta without a seam, a flush drops what came before it only, and
// a full ring takes what fits. At 1,000 frames a second one frame is 1 ms;
// two channels catch a stride that is wrong.
#include <gtest/gtest.h>

#include <vector>

#include "kit/live/audio/TimedSampleRing.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

constexpr double ringRate = 1000;
const Instant ringStart = Instant(std::chrono::seconds(100));

// `frames` stereo frames numbered from `first`: left n, right -n.
std::vector<float> numberedFrames(int first, std::size_t frames) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        samples.push_back(static_cast<float>(first + static_cast<int>(i)));
        samples.push_back(-static_cast<float>(first + static_cast<int>(i)));
    }
    return samples;
}

std::size_t pushFrames(TimedSampleRing& ring, const std::vector<float>& samples, Instant at) {
    return ring.push(samples.data(), samples.size() / 2, at);
}

std::vector<float> renderFrames(TimedSampleRing& ring, std::size_t frames, Instant heardAt,
                                std::size_t* sound = nullptr) {
    std::vector<float> out(frames * 2, 99.0f);
    const auto played = ring.render(out.data(), frames, heardAt);
    if (sound) *sound = played;
    return out;
}

// Silence, then frames numbered from `first`, then silence, `total` long.
std::vector<float> expectedFrames(std::size_t silence, int first, std::size_t frames, std::size_t total) {
    std::vector<float> out(silence * 2, 0.0f);
    const auto numbered = numberedFrames(first, frames);
    out.insert(out.end(), numbered.begin(), numbered.end());
    out.resize(total * 2, 0.0f);
    return out;
}

TEST(TimedSampleRingTest, AStretchPlaysWhenItIsDue) {
    struct Case {
        const char* what;
        Duration offset;  // of the stretch from the quantum's first frame
        std::size_t silence;
        int first;
        std::size_t frames;
    };
    const Case cases[] = {
        {"on time", 0ms, 0, 1, 100},
        {"early within the tolerance", 10ms, 0, 1, 100},
        {"early", 50ms, 50, 1, 100},
        {"late within the tolerance", -70ms, 0, 1, 100},
        {"late: its first 90 ms are skipped", -90ms, 0, 91, 10},
        {"late beyond its end", -200ms, 0, 1, 0},
        {"due after this quantum", 300ms, 200, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TimedSampleRing ring(2, ringRate, 1000);
        ASSERT_EQ(pushFrames(ring, numberedFrames(1, 100), ringStart + c.offset), 100u);
        std::size_t sound = 0;
        EXPECT_EQ(renderFrames(ring, 200, ringStart, &sound), expectedFrames(c.silence, c.first, c.frames, 200));
        EXPECT_EQ(sound, c.frames);
    }
}

TEST(TimedSampleRingTest, StretchesJoinAcrossQuantaWithoutASeam) {
    TimedSampleRing ring(2, ringRate, 1000);
    pushFrames(ring, numberedFrames(1, 100), ringStart);
    pushFrames(ring, numberedFrames(101, 100), ringStart + 100ms);
    std::vector<float> heard;
    for (int quantum = 0; quantum < 4; ++quantum) {
        const auto out = renderFrames(ring, 64, ringStart + quantum * 64ms);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    EXPECT_EQ(heard, expectedFrames(0, 1, 200, 256));
}

TEST(TimedSampleRingTest, AFlushDropsOnlyWhatCameBeforeIt) {
    TimedSampleRing ring(2, ringRate, 300);
    pushFrames(ring, numberedFrames(1, 200), ringStart);
    ring.flush();
    // Pushed after the flush, before the consumer saw it.
    pushFrames(ring, numberedFrames(1001, 100), ringStart);
    EXPECT_EQ(renderFrames(ring, 150, ringStart), expectedFrames(0, 1001, 100, 150));

    // What was dropped no longer takes room.
    pushFrames(ring, numberedFrames(1, 200), ringStart + 150ms);
    ring.flush();
    EXPECT_EQ(renderFrames(ring, 100, ringStart + 150ms), expectedFrames(0, 0, 0, 100));
    EXPECT_EQ(pushFrames(ring, numberedFrames(1, 300), ringStart + 250ms), 300u);
}

TEST(TimedSampleRingTest, AFullRingTakesWhatFits) {
    TimedSampleRing ring(2, ringRate, 100);
    EXPECT_EQ(pushFrames(ring, numberedFrames(1, 150), ringStart), 100u);
    EXPECT_EQ(pushFrames(ring, numberedFrames(101, 10), ringStart + 100ms), 0u);
    EXPECT_EQ(renderFrames(ring, 100, ringStart), expectedFrames(0, 1, 100, 100));
    EXPECT_EQ(pushFrames(ring, numberedFrames(101, 10), ringStart + 100ms), 10u);
}

}  // namespace
}  // namespace sorven
