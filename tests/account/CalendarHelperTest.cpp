/*
 * Checks when the calendar helper looks at its meetings again, which ones it keeps, and how a
 * resync changes the list. Most tests run on a virtual clock: setEvents supplies the list,
 * parseEvents evaluates it, tells the observers and sets the next evaluation, and advancing the
 * executor makes that evaluation run. The last test goes through the account server and the main
 * loop instead, with meetings placed hours from the real time. Calls to the helper are made as
 * tasks of its own executor or loop.
 */
#include "kit/account/CalendarHelper.h"

#include <gtest/gtest.h>

#include <ctime>

#include "AccountTestSupport.h"
#include "kit/account/CalendarEventsChanges.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/InMemorySecretStore.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/http/HttpClient.h"

using namespace sorven;
using namespace sorven::test;
using namespace std::chrono_literals;
using nlohmann::json;
using Date = CalendarHelper::Date;

namespace {

// Formats whole seconds in UTC, so kBase becomes "2024-03-01T08:00:00Z". That is 20 characters
// plus the terminator, which fits the buffer of 32.
std::string utcText(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm fields{};
    gmtime_r(&t, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

// An event whose ends lie `start` and `end` from `base`; no start at all
// when `start` is not given.
Event event(const std::string& id, Date base, std::optional<std::chrono::seconds> start, std::chrono::seconds end) {
    Event e;
    e.id = id;
    e.summary = id;
    e.metadata.readableTime = "soon";
    // Offsets may be negative: with kBase, three hours gives 11:00:00Z and minus five minutes
    // gives 07:55:00Z. Without an offset the field keeps its default.
    if (start) e.start.dateTime = utcText(base + *start);
    e.end.dateTime = utcText(base + end);
    return e;
}

// Adds one entry per notification, holding only the ids. A notification with an empty list adds an
// empty entry, which keeps it apart from no notification at all.
class EventsRecorder final : public CalendarEventsChanges {
public:
    void calendarEventsDidChange(const std::vector<Event>& events) override {
        std::vector<std::string> ids;
        for (const auto& e : events) ids.push_back(e.id);
        calls.push_back(ids);
    }
    std::vector<std::vector<std::string>> calls;
};

// The calendar on a virtual clock: the wall clock moves with the executor's.
struct VirtualCalendar {
    explicit VirtualCalendar(Date base)
        : base(base),
          helper(SorvenAPI::shared(), executor, notificationCenter, CalendarHelper::Environment{[this] {
                     // The date is the base plus what the executor's clock counts, so advance()
                     // moves timers and meeting times together. The member is spelled with this->
                     // because plain base would mean the constructor's parameter.
                     return this->base +
                            std::chrono::duration_cast<Date::duration>(executor.clock().now().time_since_epoch());
                 }}) {}

    // Runs the body as a task of the executor. Capturing it by reference works because runPending
    // has run the task before this method returns.
    void run(const std::function<void()>& body) {
        executor.post([&] { body(); });
        executor.runPending();
    }
    // A missing list and an empty one both come back as an empty vector; a test that must tell
    // them apart has to ask events() itself.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        run([&] {
            if (helper.events())
                for (const auto& e : *helper.events()) out.push_back(e.id);
        });
        return out;
    }
    // The next evaluation is a time on the executor's clock, so that clock's now is subtracted and
    // not the calendar date. No value means that no evaluation is planned.
    std::optional<std::chrono::seconds> pendingInterval() {
        std::optional<std::chrono::seconds> out;
        run([&] {
            if (auto next = helper.nextEvaluation())
                out = std::chrono::duration_cast<std::chrono::seconds>(*next - executor.clock().now());
        });
        return out;
    }

    // The helper is declared last because it is built from the members above it, and it is also
    // destroyed before them.
    Date base;
    VirtualExecutor executor;
    SorvenNotificationCenter notificationCenter;
    CalendarHelper helper;
};

const Date kBase = Date(std::chrono::seconds(1709280000));  // 2024-03-01 08:00:00 UTC

}  // namespace

TEST(CalendarHelper, TheNextEvaluationFollowsTheDistanceToTheMeetingThatMattersNow) {
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    struct Case {
        std::string what;
        std::vector<Event> events;
        std::optional<seconds> first;         // interval after the first evaluation
        std::vector<std::string> afterwards;  // the list once that evaluation ran
        std::optional<seconds> then;          // and the interval it set
    };
    const Date b = kBase;
    // The wait shrinks as a meeting gets closer: 300 seconds at 3 hours, 60 at 30 minutes, 1 at 40
    // seconds. During a meeting the next one decides: with b 25 minutes away the wait is 15
    // minutes, which ends when b is 10 minutes away and a leaves the list. If no other meeting
    // follows, the wait lasts until the current one ends, here 20 minutes, and then nothing more
    // is planned.
    const std::vector<Case> cases{
        {"starts in 3 hours", {event("a", b, hours(3), hours(4))}, seconds(300), {"a"}, seconds(300)},
        {"starts in 30 minutes", {event("a", b, minutes(30), hours(1))}, seconds(60), {"a"}, seconds(60)},
        {"starts in 40 seconds", {event("a", b, seconds(40), hours(1))}, seconds(1), {"a"}, seconds(1)},
        {"in progress, the next in 25 minutes",
         {event("a", b, -minutes(5), minutes(30)), event("b", b, minutes(25), minutes(55))},
         seconds(15 * 60),
         {"b"},
         seconds(60)},
        {"in progress and the last, ends in 20 minutes",
         {event("a", b, -minutes(5), minutes(20))},
         seconds(20 * 60),
         {},
         std::nullopt},
        {"no start at all", {event("a", b, std::nullopt, hours(1))}, seconds(1), {"a"}, seconds(1)},
        {"over, the next in 5 minutes",
         {event("a", b, -hours(1), -minutes(30)), event("b", b, minutes(5), hours(1))},
         seconds(60),
         {"b"},
         seconds(60)},
        {"in progress, the next in 10 minutes",
         {event("a", b, -minutes(5), hours(1)), event("b", b, minutes(10), hours(1))},
         seconds(60),
         {"b"},
         seconds(60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own clock and helper, so no timer or time shift carries over from the
        // case before.
        VirtualCalendar calendar(kBase);
        auto recorder = std::make_shared<EventsRecorder>();
        calendar.notificationCenter.registerObserver<CalendarEventsChanges>(recorder);
        calendar.run([&] {
            calendar.helper.setEvents(c.events);
            calendar.helper.parseEvents();
        });
        EXPECT_EQ(calendar.pendingInterval(), c.first);
        // Setting the events and evaluating them gives one notification in total, which is the
        // count the timing checks below build on.
        ASSERT_EQ(recorder->calls.size(), 1u);
        // The interval is dereferenced below, so a case without one has to stop here.
        ASSERT_TRUE(c.first.has_value());

        // Nothing happens a moment early; the evaluation runs on time.
        calendar.executor.advance(*c.first - 1ms);
        EXPECT_EQ(recorder->calls.size(), 1u);
        calendar.executor.advance(1ms);
        EXPECT_EQ(recorder->calls.size(), 2u);
        EXPECT_EQ(calendar.ids(), c.afterwards);
        EXPECT_EQ(recorder->calls.back(), c.afterwards);
        // Measured from the advanced clock, so this is the wait set by the second evaluation and
        // not a remainder of the first.
        EXPECT_EQ(calendar.pendingInterval(), c.then);
        calendar.notificationCenter.unregisterObserver<CalendarEventsChanges>(recorder);
    }
}

TEST(CalendarHelper, PassedMeetingsAreDroppedAtOnceAndAnEmptyListSetsNoTimer) {
    VirtualCalendar calendar(kBase);
    auto recorder = std::make_shared<EventsRecorder>();
    calendar.notificationCenter.registerObserver<CalendarEventsChanges>(recorder);
    calendar.run([&] {
        // This meeting ended an hour before the clock's present, so the first evaluation already
        // removes it.
        calendar.helper.setEvents(
            std::vector<Event>{event("old", kBase, -std::chrono::hours(2), -std::chrono::hours(1))});
        calendar.helper.parseEvents();
    });
    EXPECT_EQ(calendar.ids(), std::vector<std::string>{});
    EXPECT_EQ(calendar.pendingInterval(), std::nullopt);
    // The evaluation had an event to look at, so the observers hear the result.
    EXPECT_EQ(recorder->calls, std::vector<std::vector<std::string>>{{}});

    calendar.run([&] {
        // This time there is no meeting to begin with, so the evaluation notifies nobody and the
        // count below stays at one.
        calendar.helper.setEvents(std::vector<Event>{});
        calendar.helper.parseEvents();
    });
    EXPECT_EQ(calendar.pendingInterval(), std::nullopt);
    EXPECT_EQ(recorder->calls.size(), 1u);
    // The executor holds no task either, which confirms that no timer was left behind.
    EXPECT_EQ(calendar.executor.pendingCount(), 0u);
    calendar.notificationCenter.unregisterObserver<CalendarEventsChanges>(recorder);
}

TEST(CalendarHelper, AResyncReplacesTheEventsAndAFailedOneKeepsThem) {
    SORVEN_REQUIRE_SERVICE(AccountServer::available(), "account test server (ctest fixture)");
    // Tokens play no part in this test, so a store in memory takes the place of the keyring.
    SecretStore::setStandard(std::make_shared<InMemorySecretStore>());
    AccountServer server;
    AccountEnvironment environment(server);
    // This helper is given no clock of its own, so the meetings are placed relative to the real
    // time and lie hours ahead of it.
    const Date now = std::chrono::system_clock::now();
    const json soon = event("soon", now, std::chrono::hours(3), std::chrono::hours(4)).toJson();
    const json later = event("later", now, std::chrono::hours(5), std::chrono::hours(6)).toJson();
    // One reply for each resync below, in this order: two meetings, a server error, an empty list.
    server.script({route(
        "GET", "/v1/calendar/resync",
        {{{"json", json::array({soon, later})}}, {{"status", 500}, {"body", "down"}}, {{"json", json::array()}}})});
    SorvenAPI api(HttpClient::shared(), MainLoop::shared());
    SorvenNotificationCenter notificationCenter;
    CalendarHelper calendar(api, MainLoop::shared(), notificationCenter);
    LogCapture log;
    // Returns once the request has reached the server, which can be before the reply is handled.
    // Each use is therefore followed by a wait for the effect of that reply.
    auto resync = [&] {
        const auto before = server.requests().size();
        onMain([&] { calendar.resyncCalendar(); });
        EXPECT_TRUE(runMainUntil([&] { return server.requests().size() > before; }));
    };
    auto ids = [&] {
        std::vector<std::string> out;
        onMain([&] {
            if (calendar.events())
                for (const auto& e : *calendar.events()) out.push_back(e.id);
        });
        return out;
    };

    resync();
    ASSERT_TRUE(runMainUntil([&] { return ids().size() == 2; }));
    EXPECT_EQ(ids(), (std::vector<std::string>{"soon", "later"}));
    onMain([&] { EXPECT_TRUE(calendar.nextEvaluation().has_value()); });

    resync();
    // A failed resync changes nothing in the list that could be waited for, so the logged error
    // marks the moment when the reply has been handled.
    ASSERT_TRUE(runMainUntil([&] {
        auto m = log.messages();
        return std::any_of(m.begin(), m.end(),
                           [](const std::string& s) { return s.starts_with("Error syncing calendar: "); });
    }));
    EXPECT_EQ(ids(), (std::vector<std::string>{"soon", "later"}));
    // The planned evaluation survives the failure along with the events.
    onMain([&] { EXPECT_TRUE(calendar.nextEvaluation().has_value()); });

    resync();
    ASSERT_TRUE(runMainUntil([&] { return ids().empty(); }));
    onMain([&] {
        // The ids helper cannot tell a missing list from an empty one; this shows that the empty
        // reply was stored as a list. A failed ASSERT leaves only this lambda, not the whole test.
        ASSERT_TRUE(calendar.events().has_value());
        EXPECT_FALSE(calendar.nextEvaluation().has_value());
    });
    SecretStore::setStandard(nullptr);
}
