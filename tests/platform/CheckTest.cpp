#include "kit/platform/Check.h"

#include <gtest/gtest.h>

#include <thread>

#include "kit/platform/ConditionVariable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/ThreadQueue.h"

using namespace sorven;

namespace {

// State owned by a queue, checked at the entry of its methods.
class Owned {
public:
    explicit Owned(Executor& queue) : queue_(queue) {}
    void touch() {
        SORVEN_DCHECK_RUN_ON(queue_);
        ++value_;
    }

private:
    Executor& queue_;
    int value_ = 0;
};

}  // namespace

#if SORVEN_DCHECK_IS_ON
TEST(CheckDeathTest, TouchingQueueOwnedStateOffItsQueueStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ThreadQueue queue("co.sorven.test.owner");
            Owned owned(queue);
            owned.touch();
        },
        "must run on queue_ \\(\"co.sorven.test.owner\"\\) but runs on a thread of no queue");
    EXPECT_DEATH(
        {
            ThreadQueue owner("co.sorven.test.owner");
            DispatchQueue other("co.sorven.test.other");
            Owned owned(owner);
            other.sync([&] { owned.touch(); });
        },
        "but runs on queue \"co.sorven.test.other\"");
}

// assertHeld checks the calling thread holds the lock: not before it is
// taken, not after it is given up, not while another thread holds it, and
// not while a wait has given it up to others.
TEST(CheckDeathTest, AssertingAMutexHeldThatTheCallerDoesNotHoldStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stops = "check failed: the calling thread holds the mutex";
    EXPECT_DEATH(
        {
            Mutex mutex;
            mutex.assertHeld();
        },
        stops);
    EXPECT_DEATH(
        {
            Mutex mutex;
            MutexLock lock(mutex);
            lock.unlock();
            mutex.assertHeld();
        },
        stops);
    EXPECT_DEATH(
        {
            Mutex mutex;
            MutexLock lock(mutex);
            std::thread([&] { mutex.assertHeld(); }).join();
        },
        stops);
    EXPECT_DEATH(
        {
            RecursiveMutex mutex;
            RecursiveMutexLock outer(mutex);
            [&] { RecursiveMutexLock inner(mutex); }();
            outer.unlock();
            mutex.assertHeld();
        },
        stops);
}

TEST(CheckDeathTest, ADebugCheckNamesItsCondition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int frames = -1;
    EXPECT_DEATH(SORVEN_DCHECK(frames >= 0), "check failed: frames >= 0");
}
#endif

TEST(Check, AMutexHeldByTheCallerPassesItsCheck) {
    Mutex mutex;
    ConditionVariable woken;
    bool ready = false;
    {
        MutexLock lock(mutex);
        mutex.assertHeld();
        std::thread other([&] {
            MutexLock lock(mutex);
            ready = true;
            woken.notifyAll();
        });
        // The lock is the caller's again after a wait that gave it up.
        while (!ready) woken.wait(mutex);
        mutex.assertHeld();
        lock.unlock();
        other.join();
    }
    RecursiveMutex recursive;
    RecursiveMutexLock outer(recursive);
    // Taken again by the holder, as an announcement calling back does.
    [&] { RecursiveMutexLock inner(recursive); }();
    recursive.assertHeld();
    SUCCEED();
}

TEST(Check, OnTheOwningQueueTheCheckPasses) {
    ThreadQueue queue("co.sorven.test.owner");
    Owned owned(queue);
    queue.sync([&] { owned.touch(); });
    DispatchQueue dispatch("co.sorven.test.dispatch");
    Owned onDispatch(dispatch);
    dispatch.sync([&] { onDispatch.touch(); });
    SUCCEED();
}

TEST(CheckDeathTest, AnAlwaysOnCheckStopsTheProcessInEveryBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(SORVEN_CHECK(1 + 1 == 3), "check failed: 1 \\+ 1 == 3");
}
