// Calendar days in the user's local time zone (TZ) and month names in the
// user's locale (LC_TIME): the day arithmetic behind the library's date
// groups. Days are added as calendar days, not as multiples of 24 hours, so
// daylight-saving changes never shift a day boundary.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sorven {

class LocalCalendar {
public:
    using Date = std::chrono::system_clock::time_point;

    // Stand-ins for "later than anything" and "earlier than anything".
    static constexpr Date distantFuture = Date::max();
    static constexpr Date distantPast = Date::min();

    struct Day {
        int year;
        int month;  // 1...12
        int day;    // 1...31
    };

    static std::optional<Day> day(Date date);
    // The first moment of the date's day.
    static std::optional<Date> startOfDay(Date date);
    // The first moment of the day `days` calendar days after (or, negative,
    // before) the date's day.
    static std::optional<Date> startOfDay(Date date, int days);
    // The first moment of the given day; out-of-range days and months roll
    // over as in the calendar (day 0 is the last day of the month before).
    static std::optional<Date> startOfDay(int year, int month, int day);
    // The full name of a month (1...12) in the user's locale.
    static std::string monthName(int month);
};

}  // namespace sorven
