/*
 * Runs small shell commands through TimedProcess and checks the output, exit status and time-out
 * flag. A program that cannot be started gives an empty result, while one that fails or is killed
 * still gives a filled one.
 */
#include "kit/core/diagnostics/TimedProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "support/TestSupport.h"

using namespace sorven;
using namespace std::chrono_literals;

TEST(TimedProcess, CollectsOutputAndExitStatus) {
    // Standard error gets "err", which must not appear in the output.
    const auto result = TimedProcess::run("sh", {"-c", "printf 'one\\ntwo'; echo err >&2; exit 3"}, 10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output, "one\ntwo");
    EXPECT_EQ(result->exitStatus, 3);
    EXPECT_FALSE(result->timedOut);
}

TEST(TimedProcess, AMissingProgramGivesNothing) { EXPECT_FALSE(TimedProcess::run("sorven-no-such-tool", {}, 1s)); }

TEST(TimedProcess, AHangingProgramAndWhatItStartedAreKilledAtTheDeadline) {
    test::TempDir dir;
    const auto pidFile = dir / "child.pid";
    const auto started = MonotonicTime::now();
    // The grandchild keeps the output pipe open: the deadline must still hold.
    const auto result =
        TimedProcess::run("sh", {"-c", "sleep 60 & echo $! > '" + pidFile.string() + "'; echo partial; wait"}, 300ms);
    const auto took = MonotonicTime::now() - started;
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->timedOut);
    // Output written before the deadline is kept, but a killed program has no exit status, hence
    // -1.
    EXPECT_EQ(result->output, "partial\n");
    EXPECT_EQ(result->exitStatus, -1);
    EXPECT_LT(took, 10s);

    pid_t grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Killed with its group; it is reaped by init, so wait for it to vanish.
    EXPECT_TRUE(test::eventually([&] { return ::kill(grandchild, 0) != 0; }, 10s));
}

TEST(TimedProcess, OutputIsCutAtTheLimit) {
    // 100000 bytes exceed the usual Linux pipe buffer, so exit status 0 shows that reading goes on
    // past the 1000 bytes kept.
    const auto result = TimedProcess::run("sh", {"-c", "head -c 100000 /dev/zero"}, 10s, 1000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output.size(), 1000u);
    EXPECT_EQ(result->exitStatus, 0);
}
