#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Once.h"
#include "kit/platform/Timer.h"
#include "kit/platform/VirtualExecutor.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using namespace sorven;

TEST(DispatchQueue, RunsTasksSeriallyInPostingOrder) {
    DispatchQueue queue("co.sorven.test.order");
    std::vector<int> seen;
    std::atomic<int> concurrent{0}, maxConcurrent{0};
    for (int i = 0; i < 2000; ++i) {
        queue.post([&, i] {
            int now = ++concurrent;
            maxConcurrent = std::max(maxConcurrent.load(), now);
            seen.push_back(i);
            --concurrent;
        });
    }
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(maxConcurrent.load(), 1);
}

TEST(DispatchQueue, SyncRunsInlineWhenAlreadyOnTheQueueAndKnowsWhereItIs) {
    DispatchQueue queue("co.sorven.test.inline");
    EXPECT_FALSE(queue.isCurrent());
    bool innerRan = false;
    std::promise<void> done;
    queue.post([&] {
        EXPECT_TRUE(queue.isCurrent());
        EXPECT_EQ(DispatchQueue::current(), &queue);
        queue.sync([&] { innerRan = true; });  // would deadlock if not inline
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(innerRan);
}

TEST(DispatchQueue, ManyThreadsSyncingNeverStarveThePool) {
    // More callers than pool threads, each nesting a sync into a second queue
    // from inside the first: a pool-based sync would deadlock here.
    DispatchQueue a("co.sorven.test.a"), b("co.sorven.test.b");
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) a.sync([&] { b.sync([&] { ++total; }); });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(total.load(), 32 * 200);
}

TEST(DispatchQueue, SyncWaitsForEverythingPostedBefore) {
    DispatchQueue queue("co.sorven.test.fence");
    std::atomic<int> n{0};
    for (int i = 0; i < 500; ++i) queue.post([&] { ++n; });
    int seen = -1;
    queue.sync([&] { seen = n.load(); });
    EXPECT_EQ(seen, 500);
}

// Counts a run and posts itself again until told to stop: while one runs,
// its queue is never empty.
void postAgainAndAgain(DispatchQueue& queue, std::atomic<int>& ran, const std::atomic<bool>& stop) {
    queue.post([&] {
        ++ran;
        if (!stop) postAgainAndAgain(queue, ran, stop);
    });
}

TEST(DispatchQueue, SyncTakesItsTurnOnAQueueThatNeverEmpties) {
    DispatchQueue queue("co.sorven.test.busy");
    std::atomic<int> ran{0};
    std::atomic<bool> stop{false};
    // The queue is held while it fills, so what waits when the call comes
    // is known exactly: tasks that keep posting themselves and plain ones.
    std::promise<void> holding, open;
    queue.post([&holding, gate = open.get_future().share()] {
        holding.set_value();
        gate.wait();
    });
    ASSERT_EQ(holding.get_future().wait_for(60s), std::future_status::ready);
    constexpr int chains = 4, plain = 100;
    for (int i = 0; i < chains; ++i) postAgainAndAgain(queue, ran, stop);
    for (int i = 0; i < plain; ++i) queue.post([&] { ++ran; });

    struct Seen {
        int ranBefore = -1;
        bool isCurrent = false;
        const DispatchQueue* current = nullptr;
    };
    std::promise<Seen> seen;
    auto result = seen.get_future();
    std::thread caller([&] {
        queue.sync([&] { seen.set_value(Seen{ran.load(), queue.isCurrent(), DispatchQueue::current()}); });
    });
    // The call has its place once the queue counts it.
    EXPECT_TRUE(test::eventually([&] { return queue.pendingCount() == chains + plain + 1; }, 60s));
    open.set_value();
    // The guard is for a hang only: the turn comes after a bounded number
    // of tasks, however long those take on a busy machine.
    const bool returned = result.wait_for(120s) == std::future_status::ready;
    stop = true;  // lets the queue empty, which ends a call that waited for that
    caller.join();
    ASSERT_TRUE(returned) << "the synchronous call never got its turn on a busy queue";
    const auto turn = result.get();
    // Exactly what was queued before it ran first, nothing posted after it.
    EXPECT_EQ(turn.ranBefore, chains + plain);
    // On the caller's thread, the body runs as the queue.
    EXPECT_TRUE(turn.isCurrent);
    EXPECT_EQ(turn.current, &queue);
    // The queue goes on behind it.
    EXPECT_TRUE(test::eventually([&] { return ran.load() > chains + plain; }, 60s));
    // A task that read `stop` just before it was set posts once more, ahead
    // of the first fence; the second fence is behind that one too.
    queue.sync([] {});
    queue.sync([] {});
}

TEST(DispatchQueue, AsyncAfterRunsLaterAndCanBeCancelled) {
    DispatchQueue queue("co.sorven.test.after");
    std::atomic<bool> ran{false}, cancelledRan{false};
    auto flag = std::make_shared<CancelFlag>();
    auto start = MonotonicTime::now();
    std::atomic<std::int64_t> elapsed{0};
    queue.postAfter(30ms, [&] {
        elapsed = (MonotonicTime::now() - start).count();
        ran = true;
    });
    queue.postAfter(
        10ms, [&] { cancelledRan = true; }, flag);
    flag->cancel();
    ASSERT_TRUE(test::eventually([&] { return ran.load(); }));
    EXPECT_GE(elapsed.load(), std::chrono::nanoseconds(30ms).count());
    queue.sync([] {});
    EXPECT_FALSE(cancelledRan.load());
}

TEST(DispatchQueue, UniqueLabelsCarryPrefixAndUpperCaseUuid) {
    auto label = DispatchQueue::uniqueLabel("co.sorven.FPSCounter");
    ASSERT_EQ(label.size(), std::string("co.sorven.FPSCounter.").size() + 36);
    EXPECT_EQ(label.rfind("co.sorven.FPSCounter.", 0), 0u);
    auto uuid = label.substr(label.size() - 36);
    for (char c : uuid) EXPECT_FALSE(c >= 'a' && c <= 'f') << label;
    EXPECT_NE(label, DispatchQueue::uniqueLabel("co.sorven.FPSCounter"));
}

TEST(MainLoop, RunsPostedWorkOnThePumpingThreadOnly) {
    auto& loop = MainLoop::shared();
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread poster([&] {
        loop.post([&] {
            EXPECT_TRUE(loop.isCurrent());
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    poster.join();
    EXPECT_FALSE(ran.load());  // nothing runs until the loop is pumped
    ASSERT_TRUE(loop.runUntil([&] { return ran.load(); }, 5s));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(loop.isCurrent());
}

TEST(MainLoop, AHostScopeMakesOnlyItsOwnThreadTheLoopsForItsLife) {
    auto& loop = MainLoop::shared();
    {
        const MainLoop::HostScope host;
        EXPECT_TRUE(loop.isCurrent());
        bool elsewhere = true;
        std::thread([&] { elsewhere = loop.isCurrent(); }).join();
        EXPECT_FALSE(elsewhere);
        // A task it pumps itself is current too, and leaves it so.
        bool inTask = false;
        loop.post([&] { inTask = loop.isCurrent(); });
        loop.processPending();
        EXPECT_TRUE(inTask);
        EXPECT_TRUE(loop.isCurrent());
    }
    EXPECT_FALSE(loop.isCurrent());
}

TEST(MainLoop, WakeupHookFiresForEachPost) {
    auto& loop = MainLoop::shared();
    std::atomic<int> wakeups{0};
    loop.setWakeupHandler([&] { ++wakeups; });
    loop.post([] {});
    loop.post([] {});
    loop.setWakeupHandler(nullptr);
    EXPECT_EQ(wakeups.load(), 2);
    loop.processPending();
}

// The application's loop goes away once its hook is cleared: clearing waits
// for a wake-up that is running on a worker.
TEST(MainLoop, ClearingTheWakeupHookWaitsForTheOneRunning) {
    auto& loop = MainLoop::shared();
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> cleared{false};
    std::atomic<bool> clearedWhileRunning{false};
    loop.setWakeupHandler([&, released] {
        entered.set_value();
        released.wait();
        clearedWhileRunning = cleared.load();
    });
    std::thread poster([&] { loop.post([] {}); });
    entered.get_future().wait();
    std::thread clearer([&] {
        loop.setWakeupHandler(nullptr);
        cleared = true;
    });
    // Time for a clearing that does not wait to be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.set_value();
    poster.join();
    clearer.join();
    EXPECT_FALSE(clearedWhileRunning.load()) << "the hook was cleared while it ran";
    loop.processPending();
}

TEST(MainLoop, RunUntilGivesUpAtTheTimeout) {
    auto start = MonotonicTime::now();
    EXPECT_FALSE(MainLoop::shared().runUntil([] { return false; }, 60ms));
    EXPECT_GE(MonotonicTime::now() - start, 60ms);
}

TEST(Timer, RepeatingTimerFiresOnItsExecutorUntilCancelled) {
    VirtualExecutor executor;
    int fired = 0;
    auto timer = Timer::repeating(executor, 1s, [&] { ++fired; });
    executor.advance(999ms);
    EXPECT_EQ(fired, 0);
    executor.advance(1ms);
    EXPECT_EQ(fired, 1);
    executor.advance(3s);
    EXPECT_EQ(fired, 4);
    timer.cancel();
    executor.advance(5s);
    EXPECT_EQ(fired, 4);
}

TEST(Timer, DestroyingATimerStopsIt) {
    VirtualExecutor executor;
    int fired = 0;
    {
        auto timer = Timer::oneShot(executor, 100ms, [&] { ++fired; });
    }
    executor.advance(1s);
    EXPECT_EQ(fired, 0);
    auto timer = Timer::oneShot(executor, 100ms, [&] { ++fired; });
    executor.advance(1s);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, RepeatingTimerOnTheRealMainLoop) {
    int fired = 0;
    auto timer = Timer::repeating(MainLoop::shared(), 20ms, [&] { ++fired; });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return fired >= 3; }, 5s));
}

TEST(Once, RunsOncePerKeyAndNestedSameKeyRunsNothing) {
    int a = 0, b = 0, inner = 0;
    for (int i = 0; i < 3; ++i) once(SorvenOnceToken::sorven("test.a"), [&] { ++a; });
    once(SorvenOnceToken::sorven("test.b"), [&] {
        ++b;
        once(SorvenOnceToken::sorven("test.b"), [&] { ++inner; });
    });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(inner, 0);
}

TEST(Once, ConcurrentCallersRunTheBlockExactlyOnce) {
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) once(SorvenOnceToken::sorven("test.concurrent"), [&] { ++runs; });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
}
