/*
 * Finds the group of a date by testing the periods from newest to oldest against the start of its
 * day, so the first match wins and a day on a shared boundary goes to the newer group.
 */
#include "kit/core/helpers/SlicedByTimePeriods.h"

namespace sorven {

TimePeriods::Date timePeriodKey(const TimePeriods& periods, TimePeriods::Date referenceDate, TimePeriods::Date date) {
    const auto day = LocalCalendar::startOfDay(date).value_or(date);
    const auto within = [&](TimePeriods::Date from, TimePeriods::Date to) { return from <= day && day <= to; };
    if (day > referenceDate) return LocalCalendar::distantFuture;
    if (within(periods.today(), referenceDate)) return periods.today();
    if (within(periods.yesterday(), periods.today())) return periods.yesterday();
    if (within(periods.daysAgo7(), periods.yesterday())) return periods.daysAgo7();
    if (within(periods.daysAgo30(), periods.daysAgo7())) return periods.daysAgo30();
    const auto& years = periods.last10Years();
    if (years.empty() || day < years.back()) return LocalCalendar::distantPast;
    // Months run newest first: for a reference of 15 May, 3 April falls short of the 30-day group
    // and stops at 1 April.
    for (auto month : periods.monthsEarlierThisYear())
        if (month <= day) return month;
    for (auto year : years)
        if (year <= day) return year;
    return LocalCalendar::distantPast;
}

}  // namespace sorven
