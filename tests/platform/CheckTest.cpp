#include "kit/platform/Check.h"

#include <gtest/gtest.h>

#include "kit/platform/DispatchQueue.h"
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

TEST(CheckDeathTest, ADebugCheckNamesItsCondition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int frames = -1;
    EXPECT_DEATH(SORVEN_DCHECK(frames >= 0), "check failed: frames >= 0");
}
#endif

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
