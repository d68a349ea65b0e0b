/*
 * Drives the timer with a virtual clock and executor, so elapsed times come out exact without real
 * waiting.
 */
#include "kit/core/LatencyTimer.h"

#include <gtest/gtest.h>

#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

TEST(LatencyTimerTest, RecordsTimeSinceTheStartMarkWhichStays) {
    VirtualExecutor executor;
    VirtualClock clock;
    LatencyTimer timer(executor, clock);

    timer.recordEndTime();  // no start mark yet
    EXPECT_TRUE(timer.times().empty());

    timer.recordStartTime();
    clock.advance(250ms);
    timer.recordEndTime();
    clock.advance(500ms);
    timer.recordEndTime();
    // Both ends count from the one start mark: 250 ms gives 0.25 s, and 250 + 500 ms gives 0.75 s.
    EXPECT_EQ(timer.times(), (std::vector<double>{0.25, 0.75}));

    double latency = -1;
    auto subscription = timer.latencyPublisher().sink([&](const double& v) { latency = v; });
    executor.advance(2s);
    EXPECT_EQ(latency, 0.0);
}

}  // namespace
}  // namespace sorven
