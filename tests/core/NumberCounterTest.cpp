/*
 * Checks a counter that publishes its number to subscribers as it grows. A new subscriber gets a
 * zero first, and the starting number stays hidden until an increment publishes its successor. The
 * tests also run increments from eight threads, push an 8-bit counter to its limit, and look at
 * the process-wide counters, which are handed out by reference.
 */
#include "kit/core/NumberCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "kit/core/GlobalStats.h"

namespace sorven {
namespace {

TEST(NumberCounterTest, PublishesEveryIncrementAndStartsShowingZero) {
    struct Case {
        std::uint64_t start;
        int increments;
        std::vector<std::uint64_t> published;  // including the value a new subscriber gets
    };
    // With a start of 5 and no increment, both the publisher and value() show 0; one increment
    // then shows 6, not 1.
    for (const auto& c : {Case{0, 2, {0, 1, 2}}, Case{5, 0, {0}}, Case{5, 1, {0, 6}}}) {
        NumberCounter<std::uint64_t> counter(c.start);
        std::vector<std::uint64_t> seen;
        auto subscription = counter.valuePublisher().sink([&](const std::uint64_t& v) { seen.push_back(v); });
        for (int i = 0; i < c.increments; ++i) counter.increment();
        EXPECT_EQ(seen, c.published) << "start " << c.start;
        EXPECT_EQ(counter.value(), c.published.back());
    }
}

TEST(NumberCounterTest, ConcurrentIncrementsEachPublishTheirOwnNumber) {
    NumberCounter<std::uint32_t> counter(0);
    std::mutex mutex;
    std::vector<std::uint32_t> seen;
    // dropFirst skips the value given on subscribing, so seen holds only incremented numbers. The
    // lock is there because values may arrive from several threads at once.
    auto subscription = counter.valuePublisher().dropFirst().sink([&](const std::uint32_t& v) {
        std::lock_guard lock(mutex);
        seen.push_back(v);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) counter.increment();
        });
    for (auto& t : threads) t.join();

    EXPECT_EQ(counter.number(), 8000u);
    // Arrival order is not fixed, so the numbers are sorted before the comparison with 1 to 8000,
    // which catches a lost or repeated one.
    std::sort(seen.begin(), seen.end());
    std::vector<std::uint32_t> expected(8000);
    std::iota(expected.begin(), expected.end(), 1u);
    EXPECT_EQ(seen, expected);
}

TEST(NumberCounterTest, StopsAtTheLargestValueInsteadOfWrapping) {
    NumberCounter<std::uint8_t> counter(254);
    counter.increment();
    // The first increment reaches 255; this one must leave it there, not wrap to 0.
    counter.increment();
    EXPECT_EQ(counter.value(), 255);
}

TEST(NumberCounterTest, GlobalCountersAreSharedAndStartAtZero) {
    auto& dropped = GlobalStats::networkDiscardedFrames();
    EXPECT_EQ(&dropped, &GlobalStats::networkDiscardedFrames());
    EXPECT_NE(static_cast<void*>(&dropped), static_cast<void*>(&GlobalStats::outOfOrderFrames()));
    EXPECT_EQ(GlobalStats::dalDiscardedCalls().value(), 0u);
    EXPECT_EQ(GlobalStats::decoderFPSCounter().fps(), 0);
}

}  // namespace
}  // namespace sorven
