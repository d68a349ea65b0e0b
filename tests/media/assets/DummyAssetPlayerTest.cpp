#include "kit/media/assets/DummyAssetPlayer.h"

#include <gtest/gtest.h>

#include "kit/platform/VirtualExecutor.h"
#include "support/Recorder.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

class DummyAssetPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        subscriptions.insert(player.itemTimePublisher().sink(times.adder()));
        subscriptions.insert(player.didEndPublisher().sink(ends.adder()));
        subscriptions.insert(player.scrubbingSampleBufferPublisher().sink(frames.adder()));
    }
    void run(const std::function<void()>& body) {
        executor.post([&] { body(); });
        executor.runPending();
    }
    std::size_t endCount() const {
        return ends.count([](const auto& e) { return e.has_value(); });
    }

    VirtualExecutor executor;
    DummyAssetPlayer player{executor};
    test::Recorder<std::optional<double>> times;
    test::Recorder<std::optional<EndEvent>> ends;
    test::Recorder<std::optional<SampleBuffer>> frames;
    CancellableSet subscriptions;
};

// From a scrub point of 2 s until 5 s: item times count up from 2 s, and the
// first tick more than 3 s after the start ends, still publishing its time.
TEST_F(DummyAssetPlayerTest, EndsOnTheFirstTickPastItsLengthAndPublishesThatTick) {
    run([&] {
        player.scrub(MediaTime::make(2, 1));
        player.play(MediaTime::make(5, 1));
    });
    const double tick = 1.0 / 30;
    executor.advance(3s);
    EXPECT_EQ(endCount(), 0u);
    executor.advance(100ms);
    EXPECT_EQ(endCount(), 1u);
    executor.advance(1s);
    EXPECT_EQ(endCount(), 1u);

    std::vector<double> published;
    for (const auto& t : times.values())
        if (t) published.push_back(*t);
    // 90 ticks make 3 s less a few nanoseconds; the 91st is past it.
    ASSERT_EQ(published.size(), 91u);
    EXPECT_NEAR(published.front(), 2 + tick, 1e-6);
    EXPECT_NEAR(published.back(), 2 + 91 * tick, 1e-6);
    for (std::size_t i = 1; i < published.size(); ++i) EXPECT_GT(published[i], published[i - 1]);
    // Every tick assigns the absent frame; nothing else is ever published.
    EXPECT_EQ(frames.count([](const auto& f) { return !f.has_value(); }), frames.size());
    EXPECT_GE(frames.size(), 92u);
}

// Pausing keeps the scrub point: playing again counts from it again, and a
// scrub without a time keeps it too.
TEST_F(DummyAssetPlayerTest, PlayingAgainStartsFromTheScrubPoint) {
    run([&] { player.scrub(MediaTime::make(1, 1)); });
    run([&] { player.play(MediaTime::make(10, 1)); });
    executor.advance(1s);
    run([&] { player.pause(); });
    executor.advance(1s);
    const auto afterPause = times.size();
    EXPECT_NEAR(*times.values().back(), 2.0, 1e-6);
    run([&] {
        player.scrub(std::nullopt);
        player.play(MediaTime::make(10, 1));
    });
    EXPECT_EQ(player.scrubPoint(), MediaTime::make(1, 1));
    executor.advance(100ms);
    ASSERT_GT(times.size(), afterPause);
    EXPECT_NEAR(*times.values()[afterPause], 1.0 + 1.0 / 30, 1e-6);
    EXPECT_EQ(endCount(), 0u);
}

}  // namespace
}  // namespace sorven
