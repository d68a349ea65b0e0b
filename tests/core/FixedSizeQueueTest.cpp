/*
 * Checks a queue with a maximum length that drops its oldest entry to make room and announces each
 * drop to subscribers. The parameterised tests run once unguarded and once thread-safe and expect
 * the same results from both. Subscribers are called during the enqueue, so the tests can read
 * counters straight after it without waiting. A last test lets several threads use one thread-safe
 * queue at once.
 */
#include "kit/core/FixedSizeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace sorven {
namespace {

using Queue = FixedSizeQueue<std::string>;

// Both modes behave alike; the thread-safe one runs everything on its guard,
// drop events included.
class FixedSizeQueueTest : public ::testing::TestWithParam<bool> {
protected:
    bool threadSafe() const { return GetParam(); }
};

TEST_P(FixedSizeQueueTest, DropsTheOldestAnnouncingEachDropBeforeTheAppend) {
    Queue queue(2, threadSafe());
    std::vector<std::size_t> countAtDrop;
    auto subscription = queue.actionObserver().sink([&](const Queue::Action& action) {
        EXPECT_EQ(action, Queue::Action::droppedItem);
        // In the thread-safe mode this calls back into the queue while its enqueue is still
        // running on the guard, so the guard must admit nested calls or this would hang.
        countAtDrop.push_back(queue.count());  // reading from the event is allowed
    });

    queue.enqueue("a");
    queue.enqueue("b");
    EXPECT_TRUE(countAtDrop.empty()) << "no drop below the maximum";
    queue.enqueue("c");
    EXPECT_EQ(queue.get(), (std::vector<std::string>{"b", "c"}));
    // With a maximum of 2, "a" has already left and "c" is not yet in, so the subscriber sees only
    // "b".
    EXPECT_EQ(countAtDrop, std::vector<std::size_t>{1}) << "one drop, seen before c was appended";
    EXPECT_EQ(queue.front(), "b");
    EXPECT_EQ(queue.maxSize(), 2);
}

TEST_P(FixedSizeQueueTest, SizeOneKeepsTheNewestAndDropsOnEveryLaterEnqueue) {
    Queue queue(1, threadSafe());
    int drops = 0;
    auto subscription = queue.actionObserver().sink([&](const Queue::Action&) { ++drops; });
    // The first item finds room; each of the other three pushes one out.
    for (const char* item : {"a", "b", "c", "d"}) queue.enqueue(item);
    EXPECT_EQ(drops, 3);
    EXPECT_EQ(queue.get(), std::vector<std::string>{"d"});
}

TEST_P(FixedSizeQueueTest, DequeueFrontAndRemoveAllPublishNothing) {
    Queue queue(3, threadSafe());
    int drops = 0;
    auto subscription = queue.actionObserver().sink([&](const Queue::Action&) { ++drops; });
    EXPECT_EQ(queue.dequeue(), std::nullopt);
    EXPECT_EQ(queue.front(), std::nullopt);
    EXPECT_TRUE(queue.isEmpty());

    queue.enqueue("a");
    queue.enqueue("b");
    EXPECT_EQ(queue.dequeue(), "a");
    EXPECT_EQ(queue.count(), 1u);
    // Makes two entries out of three allowed, so nothing is dropped before removeAll.
    queue.enqueue("c");
    queue.removeAll();
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_TRUE(queue.get().empty());
    EXPECT_EQ(drops, 0);
}

TEST_P(FixedSizeQueueTest, SizesBelowOneHoldNothingAndNeverCrash) {
    // The size is signed. A negative one turned into an unsigned length would become huge and keep
    // everything.
    for (int maxSize : {0, -1, -100}) {
        Queue queue(maxSize, threadSafe());
        int drops = 0;
        auto subscription = queue.actionObserver().sink([&](const Queue::Action&) { ++drops; });
        queue.enqueue("a");
        queue.enqueue("b");
        EXPECT_EQ(queue.count(), 0u) << maxSize;
        EXPECT_EQ(queue.dequeue(), std::nullopt);
        EXPECT_EQ(drops, 2) << "each entry that could not be kept is announced";
    }
}

TEST_P(FixedSizeQueueTest, CopiesHaveTheirOwnEntriesButShareTheEventStream) {
    Queue original(2, threadSafe());
    original.enqueue("a");
    original.enqueue("b");
    Queue copy = original;
    int drops = 0;
    // Subscribes to the original only, after the copy was made.
    auto subscription = original.actionObserver().sink([&](const Queue::Action&) { ++drops; });

    copy.enqueue("c");
    EXPECT_EQ(original.get(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(copy.get(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(drops, 1) << "the copy's drop reaches the original's subscribers";
}

// The generated words become part of the test names, where googletest allows only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Modes, FixedSizeQueueTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThreadSafe" : "Unguarded"; });

TEST(FixedSizeQueueThreadSafeTest, ConcurrentEnqueuesNeverExceedTheSize) {
    FixedSizeQueue<int> queue(10, true);
    // Atomic because four threads cause the drops.
    std::atomic<int> drops{0};
    auto subscription = queue.actionObserver().sink([&](const FixedSizeQueue<int>::Action&) { ++drops; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                queue.enqueue(t * 1000 + i);
                // Mixes reads of the whole contents into the writes.
                if (i % 3 == 0) (void)queue.get();
                EXPECT_LE(queue.count(), 10u);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(queue.count(), 10u);
    // Of 4000 entries 10 remain, so exactly 3990 drops must have been announced, none lost or
    // doubled.
    EXPECT_EQ(drops, 4000 - 10);
}

}  // namespace
}  // namespace sorven
