// A quiet publication: the watchdog on a virtual clock (quiet only once the
// bytes handed on have not grown for longer than the limit, counted from
// the last growth or the start), and the end it asks of a real connection
// to the test run's nginx.
#include <gtest/gtest.h>

#include "BroadcastTestSupport.h"
#include "kit/live/broadcast/RtmpConnection.h"
#include "kit/live/broadcast/RtmpStream.h"
#include "kit/live/broadcast/SendWatchdog.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

TEST(SendWatchdogTest, QuietOnlyAfterTheLimitWithoutGrowth) {
    struct Look {
        Duration at;
        std::uint64_t bytes;
        bool quiet;
    };
    struct Case {
        const char* name;
        std::vector<Look> looks;
    };
    const Case cases[] = {
        {"nothing from the start", {{1s, 100, false}, {5s, 100, false}, {5001ms, 100, true}, {9s, 100, true}}},
        {"steady growth", {{1s, 200, false}, {4s, 300, false}, {8s, 400, false}, {12s, 500, false}}},
        {"growth then a stall", {{4s, 200, false}, {9s, 200, false}, {9001ms, 200, true}}},
        {"a stall that ends in time",
         {{4999ms, 100, false}, {5s, 101, false}, {10s, 101, false}, {10001ms, 101, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendWatchdog watchdog(5s);
        const Instant start{1000s};
        watchdog.reset(start, 100);
        for (const Look& look : c.looks)
            EXPECT_EQ(watchdog.quiet(start + look.at, look.bytes), look.quiet) << look.at.count() << " ns";
    }
}

TEST(SendWatchdogTest, AQuietPublicationEndsOnceWithItsReasonAndTheNextOneStarts) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    RtmpConnection connection;
    RtmpStream stream(connection, HostClock::shared());
    std::mutex mutex;
    std::vector<nlohmann::json> events;
    connection.addEventListener([&](const RtmpStatusEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event.data);
    });
    const std::string name = test::uniqueStreamName("quiet");
    for (int round = 0; round < 2; ++round) {
        connection.connect(test::SharedRtmpServer::url(), name);
        ASSERT_TRUE(test::eventually([&] { return connection.connected(); }, 30s)) << "round " << round;
        connection.endQuiet();
        EXPECT_FALSE(connection.connected());
        // Said once: a second look finds nothing left to end.
        connection.endQuiet();
        ASSERT_TRUE(connection.waitUntilIdle(30s));
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(events.size(), 4u) << nlohmann::json(events).dump();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(events[2 * round].value("code", ""), RtmpStatusCode::connectSuccess);
        EXPECT_EQ(events[2 * round + 1].value("code", ""), RtmpStatusCode::connectClosed);
        EXPECT_EQ(events[2 * round + 1].value("description", ""), RtmpEndReason::sentNothing);
    }
}

}  // namespace
}  // namespace sorven
