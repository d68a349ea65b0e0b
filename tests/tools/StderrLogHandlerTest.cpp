#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/console/StderrLogHandler.h"

namespace sorven {
namespace {

// The line a tool's log line names is the caller's (carried in the record's
// metadata), not the line inside the facade that handed the record on.
TEST(StderrLogHandlerTest, PrintsTheCallersLine) {
    tools::StderrLogHandler handler("co.sorven:test", LogHandlerLevel::debug);
    LogRecord record{LogHandlerLevel::warning,
                     "the message",
                     {{"line", "7"}, {"function", "caller"}},
                     "Caller.cpp",
                     "Log.cpp",
                     "write",
                     99};

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    handler.log(record);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(pipeEnds[1]);
    char buffer[256] = {};
    auto n = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
    ::close(pipeEnds[0]);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer), "co.sorven:test warning [Caller.cpp:7] the message\n");
}

}  // namespace
}  // namespace sorven
