/*
 * Checks the frame-rate constants and a counter that publishes how many increments each second
 * brought. Three of the counter tests move time by hand on a VirtualExecutor, which makes the end
 * of a second exact; the last one waits for real ticks of the main loop. Recorder keeps everything
 * published, so tests can compare the whole history and not just the latest value.
 */
#include "kit/core/FPSCounter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "kit/core/FPS.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/VirtualExecutor.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// Every value a publisher delivers, from any thread.
template <class T>
struct Recorder {
    std::mutex mutex;
    std::vector<T> values;
    // Declared last on purpose: the callback uses the mutex and the vector, which must exist
    // before the first value arrives and outlive the subscription.
    Cancellable subscription;

    explicit Recorder(const AnyPublisher<T>& publisher)
        : subscription(publisher.sink([this](const T& v) {
              std::lock_guard lock(mutex);
              values.push_back(v);
          })) {}
    // Returns a copy made under the lock, so the caller can compare it while further values
    // arrive.
    std::vector<T> snapshot() {
        std::lock_guard lock(mutex);
        return values;
    }
};

TEST(FPSTest, RawValuesAndDerivedValues) {
    EXPECT_EQ(fpsFromRawValue(30), FPS::standard);
    EXPECT_EQ(fpsFromRawValue(1), FPS::idle);
    EXPECT_EQ(fpsFromRawValue(4), FPS::artificialWindowSession);
    // Only exact raw values match; 29.97 is not rounded to 30.
    EXPECT_EQ(fpsFromRawValue(29.97), std::nullopt);
    EXPECT_EQ(fpsFromRawValue(0), std::nullopt);
    EXPECT_DOUBLE_EQ(frameDuration(FPS::standard), 1.0 / 30);
    EXPECT_EQ(timeScale(FPS::standard), 30);
    EXPECT_EQ(asInt(FPS::artificialWindowSession), 4);
    EXPECT_EQ(asFloat64(FPS::idle), 1.0);
}

TEST(FPSCounterTest, CountsOneSecondAtATimeAndStopsAt255) {
    VirtualExecutor executor;
    FPSCounter counter(executor);
    Recorder<std::uint8_t> published(counter.fpsPublisher());
    ASSERT_EQ(published.snapshot(), std::vector<std::uint8_t>{0});  // current value first

    // More than a std::uint8_t holds. The count must stop at 255; wrapping round would give 300 -
    // 256 = 44.
    for (int i = 0; i < 300; ++i) counter.increment();
    executor.advance(999ms);
    EXPECT_EQ(published.snapshot().size(), 1u) << "nothing is published before the second ends";
    executor.advance(1ms);
    EXPECT_EQ(counter.fps(), 255);

    for (int i = 0; i < 12; ++i) counter.increment();
    executor.advance(1s);
    executor.advance(1s);  // an idle second publishes 0 again
    executor.advance(1s);
    EXPECT_EQ(published.snapshot(), (std::vector<std::uint8_t>{0, 255, 12, 0, 0}));
}

TEST(FPSCounterTest, IncrementsFromManyThreadsAreAllCounted) {
    VirtualExecutor executor;
    FPSCounter counter(executor);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads with 50 each make 200, which stays below the cap of 255, so a lost
            // increment would show.
            for (int i = 0; i < 50; ++i) counter.increment();
        });
    for (auto& t : threads) t.join();
    executor.advance(1s);
    EXPECT_EQ(counter.fps(), 200);
}

TEST(FPSCounterTest, ReleasedCounterStopsTicking) {
    VirtualExecutor executor;
    auto counter = std::make_unique<FPSCounter>(executor);
    Recorder<std::uint8_t> published(counter->fpsPublisher());
    counter->increment();
    // The recorder stays subscribed while the counter goes. The one increment is never published,
    // and the history keeps just the initial 0.
    counter.reset();
    executor.advance(3s);
    EXPECT_EQ(published.snapshot(), std::vector<std::uint8_t>{0});
}

// On the real main loop: the ticks come from the loop's own timer.
TEST(FPSCounterTest, TicksOnTheRunningMainLoop) {
    auto& loop = MainLoop::shared();
    FPSCounter counter(loop);
    Recorder<std::uint8_t> published(counter.fpsPublisher());
    for (int i = 0; i < 300; ++i) counter.increment();  // well inside the first second

    // Waits for "at least" because another tick may pass before the check; the entry at a fixed
    // index stays the same.
    ASSERT_TRUE(loop.runUntil([&] { return published.snapshot().size() >= 2; }, 10s));
    EXPECT_EQ(published.snapshot()[1], 255);
    ASSERT_TRUE(loop.runUntil([&] { return published.snapshot().size() >= 3; }, 10s));
    EXPECT_EQ(published.snapshot()[2], 0);
}

}  // namespace
}  // namespace sorven
