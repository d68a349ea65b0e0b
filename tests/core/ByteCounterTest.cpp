/*
 * Runs the received-bytes counter on a virtual clock, so a second passes only when a test advances
 * the executor. Each tick publishes two values: the bytes added since the previous tick and the
 * total so far. The first test checks exact values on one thread; the second adds bytes from
 * several threads while another drives the clock.
 */
#include "kit/core/ByteCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

TEST(ByteCounterTest, PublishesEachSecondAndTheRunningTotal) {
    VirtualExecutor executor;
    ByteCounter counter(executor);
    std::vector<std::int64_t> perSecond;
    std::vector<std::uint64_t> totals;
    auto a = counter.receivedBytesPerSecondPublisher().sink([&](const std::int64_t& v) { perSecond.push_back(v); });
    auto b = counter.totalReceivedBytesPublisher().sink([&](const std::uint64_t& v) { totals.push_back(v); });

    counter.incrementReceivedBytes(100);
    counter.incrementReceivedBytes(200);
    counter.incrementReceivedBytes(-5);  // ignored: the total never shrinks
    executor.advance(1s);
    counter.incrementReceivedBytes(50);
    executor.advance(1s);
    // A second without traffic still publishes: 0 for the second and the unchanged 350 for the
    // total.
    executor.advance(1s);

    EXPECT_EQ(perSecond, (std::vector<std::int64_t>{300, 50, 0}));
    EXPECT_EQ(totals, (std::vector<std::uint64_t>{300, 350, 350}));
}

// Bytes added while a second closes land in one second or the next, never in
// neither.
TEST(ByteCounterTest, NoBytesAreLostBetweenTicks) {
    VirtualExecutor executor;
    ByteCounter counter(executor);
    std::mutex mutex;
    std::vector<std::int64_t> perSecond;
    std::uint64_t lastTotal = 0;
    auto a = counter.receivedBytesPerSecondPublisher().sink([&](const std::int64_t& v) {
        // The sinks run while the ticker thread advances the clock, so the mutex guards what they
        // write.
        std::lock_guard lock(mutex);
        perSecond.push_back(v);
    });
    auto b = counter.totalReceivedBytesPublisher().sink([&](const std::uint64_t& v) {
        std::lock_guard lock(mutex);
        lastTotal = v;
    });

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) counter.incrementReceivedBytes(3);
        });
    std::thread ticker([&] {
        while (!done) executor.advance(1s);
    });
    for (auto& t : threads) t.join();
    // Set only after the adding threads have joined, so ticks overlap the additions for as long as
    // those last.
    done = true;
    ticker.join();
    // Closes one more second, to publish bytes added after the ticker's last tick.
    executor.advance(1s);

    std::lock_guard lock(mutex);
    EXPECT_EQ(std::accumulate(perSecond.begin(), perSecond.end(), std::int64_t{0}), 4 * 20000 * 3);
    EXPECT_EQ(lastTotal, 4u * 20000u * 3u);
}

}  // namespace
}  // namespace sorven
