/*
 * Checks a queue that is bounded in length and whose entries also age. A VirtualClock is moved by
 * hand, so an entry can be exactly as old as the interval. The tests compare the filtered read
 * with the plain ones, and count drop events to show that they come from a full queue and not from
 * age.
 */
#include "kit/core/FixedSizeExpiringQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorven {
namespace {

using namespace std::chrono_literals;
using ExpiringQueue = FixedSizeExpiringQueue<std::string>;
using Items = std::vector<std::string>;

TEST(FixedSizeExpiringQueueTest, OnlyEntriesYoungerThanTheIntervalAreNonExpired) {
    VirtualClock clock;
    ExpiringQueue queue(3, 0.15, false, clock);
    queue.enqueue("old");  // 0.2 s old at the read
    clock.advance(50ms);
    queue.enqueue("exact");  // exactly 0.15 s old: expired
    clock.advance(50ms);
    queue.enqueue("fresh");  // 0.1 s old
    clock.advance(100ms);

    EXPECT_EQ(queue.getNonExpired(), Items{"fresh"});
    // Expiry hides entries from getNonExpired alone.
    EXPECT_EQ(queue.count(), 3u);
    EXPECT_FALSE(queue.isEmpty());
    EXPECT_EQ(queue.get(), (Items{"old", "exact", "fresh"}));
    EXPECT_EQ(queue.front(), "old");
    EXPECT_EQ(queue.dequeue(), "old");
    EXPECT_EQ(queue.expirationInterval(), 0.15);
}

TEST(FixedSizeExpiringQueueTest, LatestValueSlot) {
    VirtualClock clock;
    ExpiringQueue queue(1, 0.45, true, clock);
    int drops = 0;
    auto subscription = queue.actionObserver().sink([&](const ExpiringQueue::Action&) { ++drops; });
    queue.enqueue("faces 1");
    clock.advance(400ms);
    queue.enqueue("faces 2");  // replaces faces 1 and starts a fresh 0.45 s
    clock.advance(400ms);
    // "faces 1" would be 0.8 s old by now and "faces 2" is 0.4 s old. Another 50 ms bring it to
    // the full 0.45 s, where it expires.
    EXPECT_EQ(queue.getNonExpired(), Items{"faces 2"});
    clock.advance(50ms);
    EXPECT_TRUE(queue.getNonExpired().empty());
    EXPECT_EQ(queue.get(), Items{"faces 2"});
    EXPECT_EQ(drops, 1);
}

TEST(FixedSizeExpiringQueueTest, DegenerateIntervalsAndSizes) {
    VirtualClock clock;
    // An entry must be younger than the interval. Its age of 0 is not below 0 or -1, and a
    // comparison with NaN is always false.
    for (double interval : {0.0, -1.0, std::nan("")}) {
        ExpiringQueue queue(2, interval, false, clock);
        queue.enqueue("a");
        EXPECT_TRUE(queue.getNonExpired().empty()) << interval;
    }
    // No integer count of clock ticks can hold this many seconds; it has to act as "no expiry".
    ExpiringQueue forever(2, 1e300, false, clock);
    forever.enqueue("a");
    clock.advance(std::chrono::hours(24 * 365));
    EXPECT_EQ(forever.getNonExpired(), Items{"a"});

    ExpiringQueue none(0, 1, true, clock);
    none.enqueue("a");
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.getNonExpired().empty());
}

}  // namespace
}  // namespace sorven
