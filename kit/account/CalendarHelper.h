// The signed-in user's coming calendar events, kept in the order the account
// service sends them and trimmed so that the first one is the meeting that
// matters now: the meeting in progress until it ends or the next one is
// less than 11 minutes away, otherwise the next meeting. A single-shot timer
// re-evaluates the list, sooner the closer the first event is.
//
// Owned by its executor (the main loop): every method runs there, and so do
// the timer and the account-service answers. Time comes from the injected
// wall clock, so a test drives it on a virtual clock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "kit/account/API.h"
#include "kit/account/Event.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/Timer.h"

namespace sorven {

class SorvenNotificationCenter;

class CalendarHelper {
public:
    using Date = std::chrono::system_clock::time_point;

    struct Environment {
        // The wall clock; the system clock when not given.
        std::function<Date()> now;
    };

    // Made on first use; lives for the process.
    static CalendarHelper& shared();

    // Asks `api`; runs on `executor` (the main loop, or a test's); tells the
    // `CalendarEventsChanges` observers of `notificationCenter`. All three
    // outlive the helper.
    CalendarHelper(API& api, Executor& executor, SorvenNotificationCenter& notificationCenter,
                   Environment environment = {});
    CalendarHelper(const CalendarHelper&) = delete;
    CalendarHelper& operator=(const CalendarHelper&) = delete;

    // GET "calendar/resync": the answer replaces the events, which are then
    // evaluated; a failure is logged and changes nothing.
    void resyncCalendar();
    // Drops the events that no longer matter and sets the next evaluation.
    void parseEvents();
    void stopEvaluationTimer();

    const std::optional<std::vector<Event>>& events() const;
    void setEvents(std::optional<std::vector<Event>> events);
    // When the pending evaluation runs, on the executor's clock.
    std::optional<Instant> nextEvaluation() const;

private:
    API& api() const;
    // The interval until the next evaluation, after dropping what is over;
    // nothing when no events are left.
    std::optional<std::chrono::seconds> evaluate();

    API& api_;
    Environment environment_;
    Executor& executor_;
    SorvenNotificationCenter& notificationCenter_;
    std::optional<std::vector<Event>> events_;
    Timer eventsUpdateTimer_;
    std::optional<Instant> nextEvaluation_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
