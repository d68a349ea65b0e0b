/*
 * Turns a list of events into a current first event and a timer for the moment that may change.
 * `resyncCalendar` or `setEvents` fills `events_`; `parseEvents` then drops the old timer, lets
 * `evaluate` trim the list and pick the delay, arms a new timer and tells the observers. The timer
 * calls `parseEvents` again, so the cycle stops by itself once the list is empty. `setEvents` only
 * stores the list; its caller has to run `parseEvents` for it to take effect.
 */
#include "kit/account/CalendarHelper.h"

#include "kit/account/CalendarEventsChanges.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/Log.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

namespace {

using std::chrono::duration_cast;
using std::chrono::minutes;
using std::chrono::seconds;

// Whole seconds from `now` to `then`, truncated towards zero.
std::int64_t wholeSeconds(CalendarHelper::Date now, CalendarHelper::Date then) {
    return duration_cast<seconds>(then - now).count();
}

}  // namespace

CalendarHelper& CalendarHelper::shared() {
    static auto* helper =
        new CalendarHelper(SorvenAPI::shared(), MainLoop::shared(), SorvenNotificationCenter::shared());
    return *helper;
}

CalendarHelper::CalendarHelper(API& api, Executor& executor, SorvenNotificationCenter& notificationCenter,
                               Environment environment)
    : api_(api), environment_(std::move(environment)), executor_(executor), notificationCenter_(notificationCenter) {
    if (!environment_.now) environment_.now = [] { return std::chrono::system_clock::now(); };
}

API& CalendarHelper::api() const { return api_; }

const std::optional<std::vector<Event>>& CalendarHelper::events() const {
    SORVEN_DCHECK_RUN_ON(executor_);
    return events_;
}

void CalendarHelper::setEvents(std::optional<std::vector<Event>> events) {
    SORVEN_DCHECK_RUN_ON(executor_);
    events_ = std::move(events);
}

std::optional<Instant> CalendarHelper::nextEvaluation() const {
    SORVEN_DCHECK_RUN_ON(executor_);
    return nextEvaluation_;
}

void CalendarHelper::stopEvaluationTimer() {
    SORVEN_DCHECK_RUN_ON(executor_);
    eventsUpdateTimer_.cancel();
    nextEvaluation_.reset();
}

void CalendarHelper::resyncCalendar() {
    SORVEN_DCHECK_RUN_ON(executor_);
    api().request<std::vector<Event>>(
        "calendar/resync", std::nullopt, safety_.bind([this](Result<std::vector<Event>, HttpError> result) {
            SORVEN_DCHECK_RUN_ON(executor_);
            if (!result.ok()) {
                Log::error("Error syncing calendar: " + result.error().localizedDescription());
                return;
            }
            events_ = std::move(result).value();
            parseEvents();
        }));
}

std::optional<std::chrono::seconds> CalendarHelper::evaluate() {
    while (events_ && !events_->empty()) {
        const Date now = environment_.now();
        const std::int64_t toStart = wholeSeconds(now, events_->front().start.resolvedDate(now));
        // Both parts carry the sign of `toStart`. A start 150 s ahead gives m = 2, s = 30 and a 60
        // s wait; 90 s ahead gives m = 1 and a check every second; 30 s ago gives m = 0, s = -30,
        // so only `s` shows that the event has begun.
        const std::int64_t m = toStart / 60;
        const std::int64_t s = toStart % 60;
        if (m > 60) return seconds(300);
        if (m > 1) return seconds(60);
        // Not started yet. (A start whole minutes ago has s == 0 too, but
        // that meeting is under way and is judged as such.)
        if (s >= 0 && m >= 0) return seconds(1);
        // The first event has started.
        if (events_->size() > 1) {
            // With the next event 25 minutes away the wait is (25 - 10) * 60 = 900 s. At 10 whole
            // minutes or less the first event is dropped, and the loop judges the next one as the
            // new first.
            const std::int64_t n = wholeSeconds(now, (*events_)[1].start.resolvedDate(now)) / 60;
            if (n >= 11) return seconds((n - 10) * 60);  // ten minutes before the next one
        } else {
            const std::int64_t e = wholeSeconds(now, events_->front().end.resolvedDate(now));
            if (e > 0) return seconds(e);  // when it ends
        }
        events_->erase(events_->begin());
    }
    return std::nullopt;
}

void CalendarHelper::parseEvents() {
    SORVEN_DCHECK_RUN_ON(executor_);
    // Done before anything else, so a call from outside the timer never leaves two evaluations
    // pending, and an empty list leaves none.
    stopEvaluationTimer();
    if (!events_ || events_->empty()) return;
    if (auto interval = evaluate()) {
        nextEvaluation_ = executor_.clock().now() + *interval;
        eventsUpdateTimer_ = Timer::oneShot(executor_, *interval, safety_.bind([this] { parseEvents(); }));
    }
    // A copy, so an observer may replace the events while being told. It is empty when `evaluate`
    // has just dropped the last event, which is how observers learn that nothing is left.
    const std::vector<Event> current = *events_;
    notificationCenter_.notify<CalendarEventsChanges>(
        [&](CalendarEventsChanges& observer) { observer.calendarEventsDidChange(current); });
}

}  // namespace sorven
