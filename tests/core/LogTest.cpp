/*
 * Follows log messages to their two destinations: a stream the tests subscribe to and, once setup
 * has bound the hosted handler, JSON bodies posted to a test HTTP sink. HostedLog wires up both
 * ends, and the tests compare what arrived at each. Constants, logger binding and user id are
 * shared by the whole process, so constants are configured first and setup has to come before the
 * first log call for records to reach the sink.
 */
#include "kit/core/Log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "kit/core/BuildInfo.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/hostedlog/HostedLogHandler.h"
#include "kit/platform/reactive/Reactive.h"
#include "support/HttpSink.h"
#include "support/TestSupport.h"

using namespace sorven;
using namespace std::chrono_literals;

namespace {

// Each test runs in its own process (ctest runs one case per process), so
// set-up and the logger binding are fresh here.
struct HostedLog {
    test::HttpSink sink;
    std::vector<Log::Entry> events;
    // Declared last, so it is destroyed first, before the vector its callback appends to. The
    // callback captures this, so a HostedLog must stay where it was built.
    Cancellable subscription;

    explicit HostedLog(const std::string& host, bool setup = true) {
        EnvironmentConstants constants(std::vector<std::filesystem::path>{});
        constants.HostedLogKey = "0123456789abcdef0123456789abcdef";
        constants.HostedLogEndpoint = sink.url("/v1/logs");
        constants.HostedLogHostname = "production";
        Constants::configureOnce(constants);
        if (setup) Log::setup(host, HostedLogHandler::maker());
        subscription = Log::logs().sink([this](const Log::Entry& e) { events.push_back(e); });
    }

    // Returns every body received, not just the first atLeast, so callers can assert an exact
    // count and catch extras.
    std::vector<nlohmann::json> records(std::size_t atLeast) {
        test::eventually([&] { return sink.requests().size() >= atLeast; }, 5s);
        // Give a stray extra record the chance to show up before counting.
        std::this_thread::sleep_for(100ms);
        std::vector<nlohmann::json> out;
        for (const auto& r : sink.requests()) out.push_back(nlohmann::json::parse(r.body));
        return out;
    }
};

void logWarningFromLineSeven() {
#line 7 "/some/dir/Caller.swift"
    Log::warning("line seven", false);
}
#line 52 "tests/core/LogTest.cpp"

}  // namespace

TEST(Log, WarningOnceIsPostedOnceWithItsMetadataAndDebugNever) {
    HostedLog log("macOS");
    Log::updateUserID("user-42");
    Log::debug("debug text");
    for (int i = 0; i < 3; ++i) Log::warning("only once", true);
    Log::error("only once", true);  // same text, either level: nothing more

    auto records = log.records(1);
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r["message"], "only once");
    EXPECT_EQ(r["status"], "warning");
    EXPECT_EQ(r["hostname"], "macOS");
    EXPECT_EQ(r["logger"], "co.sorven:production");
    EXPECT_EQ(r["source"], "LogTest.cpp");
    const auto& meta = r["metadata"];
    for (const char* key : {"line", "function", "user-id", "app-version", "app-build"})
        EXPECT_TRUE(meta.contains(key)) << key;
    EXPECT_EQ(meta["user-id"], "user-42");
    EXPECT_EQ(meta["app-version"], BuildInfo::version());
    EXPECT_EQ(meta["app-build"], BuildInfo::buildNumber());
    auto request = log.sink.requests()[0];
    EXPECT_EQ(request.path, "/v1/logs");
    EXPECT_EQ(request.headers["x-sorven-log-key"], "0123456789abcdef0123456789abcdef");
    // The key travels in the request header and must not appear in the body.
    EXPECT_EQ(request.body.find("0123456789abcdef0123456789abcdef"), std::string::npos);

    // Every call reaches the stream, written or not.
    ASSERT_EQ(log.events.size(), 5u);
    // One debug, three warnings and one error make five events in call order, so index 4 is the
    // error that was not posted.
    EXPECT_EQ(log.events[0].level, Log::Level::debug);
    EXPECT_EQ(log.events[4].level, Log::Level::error);
}

TEST(Log, CallerLocationTravelsInMetadataAndUserIdCanBeRemoved) {
    HostedLog log("HAL");
    Log::updateUserID("u1");
    logWarningFromLineSeven();
    Log::updateUserID(std::nullopt);
    Log::error("no user");
    Log::error("no user");  // without once: written every time
    Log::updateUserID("");
    Log::error("empty user");

    auto records = log.records(4);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["metadata"]["line"], "7");
    EXPECT_EQ(records[0]["source"], "Caller.swift");
    EXPECT_NE(records[0]["metadata"]["function"].get<std::string>().find("logWarningFromLineSeven"), std::string::npos);
    EXPECT_EQ(records[0]["metadata"]["user-id"], "u1");
    EXPECT_EQ(records[0]["hostname"], "HAL");
    EXPECT_FALSE(records[1]["metadata"].contains("user-id"));
    EXPECT_FALSE(records[2]["metadata"].contains("user-id"));
    EXPECT_EQ(records[3]["metadata"]["user-id"], "");
}

// The first log call binds the logger. Unlike a second setup, a setup after that neither stops the
// process nor redirects output, so both messages land in the captured text.
TEST(Log, ALogCallBeforeSetupBindsStandardOutputForGood) {
    HostedLog log("DAL", /*setup=*/false);
    testing::internal::CaptureStdout();
    Log::warning("before setup");
    Log::setup("DAL", HostedLogHandler::maker());  // too late: the logger is bound
    Log::warning("after setup");
    auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("before setup"), std::string::npos);
    EXPECT_NE(out.find("after setup"), std::string::npos);
    EXPECT_NE(out.find("co.sorven:production"), std::string::npos);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(log.sink.requests().empty());
}

TEST(LogDeathTest, SecondSetupStopsTheProcess) {
    // The threadsafe style runs this test again in a child process, so the constants are
    // configured there too. Both setup calls sit inside the death statement, which leaves the
    // parent's logger unbound.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::configureConstantsForTests();
    EXPECT_DEATH(
        {
            Log::setup("macOS", HostedLogHandler::maker());
            Log::setup("macOS", HostedLogHandler::maker());
        },
        "only be set up once");
}

TEST(HostedLogHandler, WithoutEndpointOrKeyTheServiceIsOffAndNothingIsSent) {
    test::HttpSink sink;
    HostedLogHandler handler({"co.sorven:production", "", "macOS", "eu", sink.url(), 8});
    handler.log(LogRecord{LogHandlerLevel::error, "dropped", {}, "a.cpp", "f", "g", 1});
    // flush reports success although the record was dropped; the pause then gives an unwanted
    // request time to arrive.
    EXPECT_TRUE(handler.flush(1000));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(sink.requests().empty());
}
