// The server answer watch on a virtual clock: a server held to answering
// (it answered the first pings in a row) is silent once a ping its end took
// waits longer than the limit; a server that never answered, answered only
// now and then, or answers slowly is never silent; a ping still waiting in
// our own buffers is not timed until the server's end takes it.
#include <gtest/gtest.h>

#include "kit/live/broadcast/ServerAnswerWatch.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// One step: a ping goes out ending at `end`, or a look at the socket
// (acknowledged, received) that expects `silent`.
struct WatchStep {
    Duration at;
    enum { ask, look } kind;
    std::uint64_t end = 0;
    std::uint64_t acknowledged = 0;
    std::uint64_t received = 0;
    bool silent = false;
};

WatchStep pingAt(Duration at, std::uint64_t end) { return {at, WatchStep::ask, end}; }
WatchStep lookAt(Duration at, std::uint64_t acknowledged, std::uint64_t received, bool silent = false) {
    return {at, WatchStep::look, 0, acknowledged, received, silent};
}

// Three pings, each taken and answered 10 ms after it went out: the server
// is held to answering from the third answer on (at 4.01 s). The stream's
// end stands at 1000 + 100 per ping; the server has sent 10 bytes per answer.
std::vector<WatchStep> trustedAfterThreeAnswers() {
    return {pingAt(0s, 1100),         lookAt(10ms, 1100, 60), pingAt(2s, 1200),
            lookAt(2010ms, 1200, 70), pingAt(4s, 1300),       lookAt(4010ms, 1300, 80)};
}

std::vector<WatchStep> operator+(std::vector<WatchStep> a, const std::vector<WatchStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ServerAnswerWatchTest, SilentOnlyWhenAServerThatAnsweredLeavesAPingItTookUnanswered) {
    struct Case {
        const char* name;
        std::vector<WatchStep> steps;
        bool trusted;
    };
    const Case cases[] = {
        {"answers, then stops: silent just after the limit from when its end took the ping",
         trustedAfterThreeAnswers() + std::vector<WatchStep>{pingAt(6s, 1400), lookAt(6010ms, 1400, 80),
                                                             lookAt(8s, 1400, 80), pingAt(8s, 1500),
                                                             lookAt(14010ms, 1500, 80), lookAt(14011ms, 1500, 80, true),
                                                             lookAt(20s, 1500, 80, true)},
         true},
        {"never answers: never held to it",
         {pingAt(0s, 1100), lookAt(10ms, 1100, 50), pingAt(2s, 1200), lookAt(2010ms, 1200, 50), pingAt(4s, 1300),
          lookAt(4010ms, 1300, 50), pingAt(6s, 1400), lookAt(30s, 1400, 50), lookAt(60s, 1400, 50)},
         false},
        {"answers only every other ping: never three in a row",
         {pingAt(0s, 1100), lookAt(10ms, 1100, 60), pingAt(2s, 1200), lookAt(3s, 1200, 60), pingAt(4s, 1300),
          lookAt(4010ms, 1300, 70), pingAt(6s, 1400), lookAt(7s, 1400, 70), pingAt(8s, 1500), lookAt(8010ms, 1500, 80),
          pingAt(10s, 1600), lookAt(40s, 1600, 80)},
         false},
        {"bytes the server sends unasked do not count as answers",
         {lookAt(1s, 1000, 60), lookAt(2s, 1000, 70), lookAt(3s, 1000, 80), pingAt(4s, 1100), lookAt(4010ms, 1100, 90),
          pingAt(6s, 1200), lookAt(30s, 1200, 90)},
         false},
        {"slow but alive: each answer comes 7 s after its ping was taken",
         trustedAfterThreeAnswers() +
             std::vector<WatchStep>{pingAt(6s, 1400), lookAt(6010ms, 1400, 80), pingAt(8s, 1500), lookAt(13s, 1500, 80),
                                    lookAt(13010ms, 1500, 90), pingAt(14s, 1600), lookAt(14010ms, 1600, 90),
                                    lookAt(21s, 1600, 100), pingAt(22s, 1700), lookAt(29s, 1700, 110)},
         true},
        {"a ping behind the stream in our own buffers is timed from when the server's end takes it",
         trustedAfterThreeAnswers() + std::vector<WatchStep>{pingAt(6s, 90'000), lookAt(10s, 40'000, 80),
                                                             lookAt(20s, 80'000, 80), lookAt(25s, 90'000, 80),
                                                             lookAt(33s, 90'000, 80),
                                                             lookAt(33001ms, 90'000, 80, true)},
         true},
        {"an answer resets the clock: the next ping is timed on its own",
         trustedAfterThreeAnswers() + std::vector<WatchStep>{pingAt(6s, 1400), lookAt(13s, 1400, 80),
                                                             lookAt(13500ms, 1400, 90), pingAt(14s, 1500),
                                                             lookAt(14010ms, 1500, 90), lookAt(22s, 1500, 90),
                                                             lookAt(22011ms, 1500, 90, true)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerAnswerWatch watch({2s, 8s, 3});
        const Instant start{1000s};
        watch.reset(start, 50);
        for (const WatchStep& step : c.steps) {
            if (step.kind == WatchStep::ask) {
                watch.asked(start + step.at, step.end);
                continue;
            }
            EXPECT_EQ(watch.silent(start + step.at, step.acknowledged, step.received), step.silent)
                << std::chrono::duration<double>(step.at).count() << " s";
        }
        EXPECT_EQ(watch.trusted(), c.trusted);
    }
}

TEST(ServerAnswerWatchTest, AsksOncePerIntervalAndStartsOverOnReset) {
    ServerAnswerWatch watch({2s, 8s, 3});
    const Instant start{1000s};
    watch.reset(start, 0);
    EXPECT_TRUE(watch.dueToAsk(start));
    watch.asked(start, 100);
    EXPECT_FALSE(watch.dueToAsk(start + 1999ms));
    EXPECT_TRUE(watch.dueToAsk(start + 2s));
    // Held to answering on one publication, not on the next.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(watch.silent(start + i * 2s - 1s, 100 * i, 10 * i));
        watch.asked(start + i * 2s, 100 * (i + 1));
    }
    EXPECT_TRUE(watch.trusted());
    EXPECT_EQ(watch.sinceLastAnswer(start + 7s), 2s);
    watch.reset(start + 10s, 500);
    EXPECT_FALSE(watch.trusted());
    EXPECT_TRUE(watch.dueToAsk(start + 10s));
    watch.asked(start + 10s, 1000);
    EXPECT_FALSE(watch.silent(start + 30s, 1000, 500));
}

}  // namespace
}  // namespace sorven
