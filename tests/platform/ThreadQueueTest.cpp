/*
 * Checks a queue that runs its tasks one after another on a thread of its own. Tasks arrive
 * through post, postAfter and sync; since sync waits behind earlier posts, the tests use an empty
 * one as a barrier before reading what tasks wrote. The rest covers how a queue ends: by draining,
 * by dropping what is pending, or from inside one of its own tasks.
 */
#include "kit/platform/ThreadQueue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

using namespace std::chrono_literals;
using namespace sorven;

namespace {
std::string currentThreadName() {
    // Linux thread names hold at most 15 characters and a terminating zero.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}
}  // namespace

TEST(ThreadQueue, RunsEveryTaskInOrderOnOneNamedThreadOfItsOwn) {
    ThreadQueue queue("co.sorven.test.Owner");
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    std::string name;
    for (int i = 0; i < 1000; ++i)
        queue.post([&, i] {
            seen.push_back(i);
            threads.push_back(std::this_thread::get_id());
            if (i == 0) name = currentThreadName();
        });
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
    for (auto id : threads) ASSERT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // The full label has 20 characters and would not fit a thread name, so the thread is expected
    // to carry it without its leading "co.sorven.".
    EXPECT_EQ(name, "test.Owner");
    EXPECT_EQ(queue.label(), "co.sorven.test.Owner");
}

TEST(ThreadQueue, KnowsWhetherTheCallerRunsItAndSyncRunsInlineThere) {
    ThreadQueue a("co.sorven.test.a"), b("co.sorven.test.b");
    EXPECT_FALSE(a.isCurrent());
    EXPECT_EQ(ThreadQueue::current(), nullptr);
    auto inside = a.sync([&] {
        // A nested sync to itself would deadlock unless run inline.
        return std::make_tuple(a.isCurrent(), b.isCurrent(), ThreadQueue::current() == &a, a.sync([] { return 7; }));
    });
    EXPECT_EQ(inside, std::make_tuple(true, false, true, 7));
    // Here b's thread is blocked waiting for a, but the innermost task runs on a's thread, so b
    // does not count as current.
    EXPECT_EQ(b.sync([&] { return a.sync([&] { return b.isCurrent(); }); }), false);
}

TEST(ThreadQueue, DelayedTasksRunAtTheirTimeInDueOrderAndCanBeCancelled) {
    ThreadQueue queue("co.sorven.test.after");
    std::vector<int> order;
    std::atomic<int> done{0};
    const auto start = MonotonicTime::now();
    Duration firstAt{};
    auto flag = std::make_shared<CancelFlag>();
    // The tasks are posted out of order on purpose: due at 60, 20 and 40 ms, they must run as 1,
    // 2, 3, after the immediate 0. The cancelled one, due at 30 ms, does not raise done; had it
    // run, 99 would stand between 1 and 2.
    queue.postAfter(60ms, [&] { order.push_back(3), ++done; });
    queue.postAfter(20ms, [&] {
        firstAt = MonotonicTime::now() - start;
        order.push_back(1), ++done;
    });
    queue.postAfter(40ms, [&] { order.push_back(2), ++done; });
    queue.postAfter(
        30ms, [&] { order.push_back(99); }, flag);
    queue.post([&] { order.push_back(0), ++done; });
    flag->cancel();
    ASSERT_TRUE(test::eventually([&] { return done == 4; }));
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GE(firstAt, 20ms);
}

TEST(ThreadQueue, StopRunsWhatWasPostedDropsWhatIsNotDueAndRefusesTheRest) {
    std::atomic<int> ran{0};
    std::atomic<bool> delayedRan{false};
    auto queue = std::make_unique<ThreadQueue>("co.sorven.test.drain");
    // The sleep keeps the hundred tasks behind it pending when stop is called, so the count of 100
    // shows that stop drained them. The task due in 10 s is dropped, not waited for.
    queue->post([] { std::this_thread::sleep_for(30ms); });
    for (int i = 0; i < 100; ++i) queue->post([&] { ++ran; });
    queue->postAfter(10s, [&] { delayedRan = true; });
    queue->stop();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_TRUE(queue->isStopped());
    queue->post([&] { ++ran; });
    queue.reset();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_FALSE(delayedRan.load());
}

TEST(ThreadQueue, StopWithDropRunsOnlyTheTaskUnderWay) {
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    ThreadQueue queue("co.sorven.test.drop");
    queue.post([&] {
        started = true;
        std::this_thread::sleep_for(50ms);
        ++ran;
    });
    for (int i = 0; i < 100; ++i) queue.post([&] { ++ran; });
    // Stopping before the first task began could drop it too and leave ran at 0. Once it is under
    // way it is allowed to finish, and the hundred behind it are dropped.
    ASSERT_TRUE(test::eventually([&] { return started.load(); }));
    queue.stop(ThreadQueue::Pending::drop);
    EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadQueue, ATaskMayReleaseItsOwnQueue) {
    // The task holds a share of the holder, so the pointer it resets stays valid. The queue then
    // ends on its own thread, which cannot wait for itself. The test polls because there is no
    // queue left to sync with.
    auto holder = std::make_shared<std::unique_ptr<ThreadQueue>>(std::make_unique<ThreadQueue>("co.sorven.test.self"));
    std::atomic<bool> after{false};
    (*holder)->post([holder, &after] {
        holder->reset();  // the queue's own thread destroys it
        after = true;
    });
    EXPECT_TRUE(test::eventually([&] { return after.load(); }));
}

TEST(ThreadQueue, ReleasesWhatATaskCapturedOnItsOwnThread) {
    ThreadQueue queue("co.sorven.test.release");
    // Made in place: a temporary Probe would record the test's own thread
    // when it ends, racing the queue's release of the captured one.
    struct Probe {
        explicit Probe(std::thread::id* where) : where(where) {}
        Probe(const Probe&) = delete;
        ~Probe() { *where = std::this_thread::get_id(); }
        std::thread::id* where;
    };
    std::thread::id releasedOn;
    const auto queueThread = queue.sync([] { return std::this_thread::get_id(); });
    queue.post([p = std::make_shared<Probe>(&releasedOn)] {});
    // Returning from this sync must mean that the earlier task's captures are already released, or
    // releasedOn would be read too early.
    queue.sync([] {});
    EXPECT_EQ(releasedOn, queueThread);
}
