/*
 * Checks that work handed to a queue or stored as a callback cannot touch an owner that has ended.
 * The owner passes closures through its ScopedTaskSafety, which turns them into no-ops once it is
 * destroyed. Destroying it waits for a wrapped task running on another thread, but not when that
 * task is the one destroying it.
 */
#include "kit/platform/TaskSafety.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/ThreadQueue.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using namespace sorven;

namespace {

// An owner that posts work touching its own members through its safety.
class Ticker {
public:
    explicit Ticker(Executor& queue) : queue_(queue) {}
    void tickLater(std::atomic<int>& ran) {
        queue_.post(safety_.wrap([this, &ran] {
            ++ticks_;  // would be a use after free once the owner is gone
            ++ran;
        }));
    }
    std::function<void(int)> handler() {
        return safety_.bind([this](int by) { ticks_ += by; });
    }
    int ticks() const { return ticks_; }

private:
    Executor& queue_;
    int ticks_ = 0;
    // Declared last so that it is destroyed first: its end stops or waits for tasks while ticks_
    // and queue_ still exist.
    ScopedTaskSafety safety_;
};

}  // namespace

TEST(TaskSafety, ATaskPostedThroughADeadOwnersFlagNeverRuns) {
    ThreadQueue queue("co.sorven.test.safety");
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    // Keeps the queue's thread busy, so the ticks cannot run before the owner is destroyed.
    queue.post([&] {
        while (!release) std::this_thread::yield();
    });
    auto ticker = std::make_unique<Ticker>(queue);
    for (int i = 0; i < 10; ++i) ticker->tickLater(ran);
    auto handler = ticker->handler();
    ticker.reset();  // the ten ticks are still queued behind the blocker
    release = true;
    handler(5);  // a stored callback after its owner went: nothing happens
    queue.sync([] {});
    EXPECT_EQ(ran.load(), 0);
}

TEST(TaskSafety, RunsWhileTheOwnerLives) {
    ThreadQueue queue("co.sorven.test.alive");
    std::atomic<int> ran{0};
    Ticker ticker(queue);
    for (int i = 0; i < 10; ++i) ticker.tickLater(ran);
    queue.sync([] {});
    auto handler = ticker.handler();
    // Run on the queue because ticks_ is a plain int that the posted ticks change there. Ten ticks
    // and the 5 make 15.
    queue.sync([&] { handler(5); });
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(queue.sync([&] { return ticker.ticks(); }), 15);
}

TEST(TaskSafety, TheOwnersEndWaitsForItsTaskRunningOnAnotherThread) {
    DispatchQueue queue("co.sorven.test.wait");
    std::atomic<bool> started{false}, finished{false};
    auto safety = std::make_unique<ScopedTaskSafety>();
    queue.post(safety->wrap([&] {
        started = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    }));
    // Without this wait the reset could come before the task began; the task would then be skipped
    // and finished would stay false.
    ASSERT_TRUE(test::eventually([&] { return started.load(); }));
    safety.reset();
    EXPECT_TRUE(finished.load());
}

TEST(TaskSafety, ATaskMayEndItsOwnOwner) {
    ThreadQueue queue("co.sorven.test.selfend");
    // The task shares this outer pointer, so the holder it resets outlives the reset.
    auto safety = std::make_shared<std::unique_ptr<ScopedTaskSafety>>(std::make_unique<ScopedTaskSafety>());
    std::atomic<bool> after{false};
    queue.post((*safety)->wrap([safety, &after] {
        safety->reset();  // would wait for itself for ever
        after = true;
    }));
    queue.sync([] {});
    EXPECT_TRUE(after.load());
}
