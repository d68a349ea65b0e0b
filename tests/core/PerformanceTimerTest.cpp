/*
 * Covers a timer that collects durations in nanoseconds, each paired with the time it was
 * recorded, and converts them to a unit only when they are read. The tests also check that timers
 * compare by identity, that recording and reading may overlap, and that the client metrics start
 * out with their labels and nothing counted.
 */
#include "kit/core/PerformanceTimer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kit/core/ClientPerformanceMetrics.h"

namespace sorven {
namespace {

TEST(PerformanceTimerTest, ValuesComeBackInTheAskedUnit) {
    PerformanceTimer timer("co.sorven.metrics.test");
    auto before = std::chrono::system_clock::now();
    timer.recordNanoseconds(2500000);
    timer.recordNanoseconds(-4000);

    // Without a unit the numbers come back as recorded, in nanoseconds and in recording order.
    auto raw = timer.retrieveValues();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].second, 2500000.0);
    EXPECT_GE(raw[0].first, before);
    EXPECT_EQ(timer.retrieveValues(TimeUnit::nanoseconds())[1].second, -4000.0);
    // The unit's number is the divisor: 2500000 / 1000000 = 2.5. Negative durations keep their
    // sign, so -4000 reads as -4 microseconds.
    EXPECT_EQ(timer.retrieveValues(TimeUnit{"ms", 1000000})[0].second, 2.5);
    EXPECT_EQ(timer.retrieveValues(TimeUnit::microseconds())[1].second, -4.0);

    timer.preferDisplayUnit(TimeUnit::milliseconds());
    EXPECT_EQ(timer.displayUnit(), TimeUnit::milliseconds());
    timer.reset();
    EXPECT_TRUE(timer.retrieveValues().empty());
}

TEST(PerformanceTimerTest, EqualityIsByIdentity) {
    PerformanceTimer a("same"), b("same");
    EXPECT_TRUE(a == a);
    // An equal label is not enough, because each timer has its own id.
    EXPECT_FALSE(a == b);
    EXPECT_NE(a.id(), b.id());
}

TEST(PerformanceTimerTest, RecordingFromManyThreadsWhileReading) {
    PerformanceTimer timer("co.sorven.metrics.threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) timer.recordNanoseconds(i);
        });
    // These reads overlap the writers, so their sizes vary and are ignored. Only after the joins
    // is the count fixed, at 4 x 1000.
    for (int i = 0; i < 100; ++i) (void)timer.retrieveValues();
    for (auto& t : threads) t.join();
    EXPECT_EQ(timer.retrieveValues().size(), 4000u);
}

TEST(PerformanceTimerTest, ClientMetricsHaveTheirLabels) {
    ClientPerformanceMetrics metrics;
    EXPECT_EQ(metrics.timeInRenderer.label(), "co.sorven.metrics.timeInRenderer");
    EXPECT_EQ(metrics.timeInEncoder.label(), "co.sorven.metrics.timeInEncoder");
    EXPECT_EQ(metrics.timeOnNetwork.label(), "co.sorven.metrics.timeOnNetwork");
    EXPECT_FALSE(metrics.timeInEncoder.displayUnit().has_value());
    EXPECT_TRUE(metrics.timeInRenderer.dimensions().empty());
    EXPECT_EQ(metrics.itemsDroppedFromQueue.value(), 0u);
}

}  // namespace
}  // namespace sorven
