// Quitting that outlasts its bound ends the process all the same, with the
// quit's status and a line that says so; one that ends in time is let go.
#include "app/model/shell/QuitWatchdog.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace sorven::shell {
namespace {

TEST(QuitWatchdogDeathTest, AQuitStuckOnAWorkerEndsAfterTheBoundWithTheQuitsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const QuitWatchdog watchdog(std::chrono::milliseconds(200), 3);
            // What quitting waits for never comes.
            std::promise<void> never;
            never.get_future().wait();
        },
        testing::ExitedWithCode(3), "Quitting took longer than 0.2 s");
}

// The bound counts from the moment the quit is asked for, on whatever
// thread hears of it (a signal's own), even when the main loop never gets
// to the quit at all.
TEST(QuitWatchdogDeathTest, ArmedFromAnotherThreadItEndsAQuitThatNeverReachesTheMainLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QuitWatchdog watchdog(std::chrono::milliseconds(200));
            std::thread signalThread([&] {
                watchdog.arm(0);
                // A second request keeps the first one's status and count.
                watchdog.arm(5);
            });
            signalThread.join();
            std::promise<void> never;
            never.get_future().wait();
        },
        testing::ExitedWithCode(0), "Quitting took longer than 0.2 s");
}

TEST(QuitWatchdogTest, AQuitThatEndsInTimeIsNotWaitedFor) {
    // Disarmed on destruction, long before its bound: a watchdog that
    // waited out its bound would keep this test for an hour.
    { const QuitWatchdog watchdog(std::chrono::hours(1), 3); }
    // Nor is one that was never asked for.
    { const QuitWatchdog watchdog(std::chrono::hours(1)); }
    SUCCEED();
}

}  // namespace
}  // namespace sorven::shell
