/*
 * Builds the table of date-group boundaries for one reference day and names the group a date
 * belongs to. The constructor reduces the reference to the start of its day, and the other
 * boundaries are counted back from there. Each is computed on first use and kept in the object, so
 * later calls return the stored value. The naming method then compares a day with these boundaries
 * from newest to oldest.
 */
#include "kit/core/helpers/TimePeriods.h"

namespace sorven {

namespace {

std::string yearText(TimePeriods::Date date) {
    const auto day = LocalCalendar::day(date);
    return day ? std::to_string(day->year) : std::string();
}

}  // namespace

TimePeriods::TimePeriods(Date referenceDate)
    : referenceDate_(LocalCalendar::startOfDay(referenceDate).value_or(referenceDate)) {}

TimePeriods::Date TimePeriods::daysBefore(int days) const {
    // Where the calendar cannot produce a date, the reference day stands in.
    return LocalCalendar::startOfDay(referenceDate_, -days).value_or(referenceDate_);
}

TimePeriods::Date TimePeriods::today() const {
    if (!today_) today_ = daysBefore(0);
    return *today_;
}

TimePeriods::Date TimePeriods::yesterday() const {
    if (!yesterday_) yesterday_ = daysBefore(1);
    return *yesterday_;
}

TimePeriods::Date TimePeriods::daysAgo7() const {
    if (!daysAgo7_) daysAgo7_ = daysBefore(7);
    return *daysAgo7_;
}

TimePeriods::Date TimePeriods::daysAgo30() const {
    if (!daysAgo30_) daysAgo30_ = daysBefore(30);
    return *daysAgo30_;
}

const std::vector<TimePeriods::Date>& TimePeriods::monthsEarlierThisYear() const {
    if (!monthsEarlierThisYear_) {
        std::vector<Date> months;
        if (const auto reference = LocalCalendar::day(referenceDate_)) {
            // A reference in May gives 1 April back to 1 January, and one in January gives an
            // empty list. The current month needs no entry: even from the 31st, thirty days back
            // reaches the 1st.
            for (int month = reference->month - 1; month >= 1; --month)
                months.push_back(LocalCalendar::startOfDay(reference->year, month, 1).value_or(referenceDate_));
        }
        monthsEarlierThisYear_ = std::move(months);
    }
    return *monthsEarlierThisYear_;
}

const std::vector<TimePeriods::Date>& TimePeriods::last10Years() const {
    if (!last10Years_) {
        std::vector<Date> years;
        const auto reference = LocalCalendar::day(referenceDate_);
        // Newest first, so the last entry is the oldest boundary: a reference in 2024 gives 1
        // January of 2023 down to 2014. The list has ten entries even when the calendar fails, as
        // the reference day fills the gaps.
        for (int back = 1; back <= 10; ++back) {
            std::optional<Date> first;
            if (reference) first = LocalCalendar::startOfDay(reference->year - back, 1, 1);
            years.push_back(first.value_or(referenceDate_));
        }
        last10Years_ = std::move(years);
    }
    return *last10Years_;
}

// The boundaries descend, so each test needs only a lower bound and their order must stay. With a
// reference of 10 January 2024, 5 December 2023 misses the 30-day limit of 11 December, finds no
// earlier months and is named "2023".
std::string TimePeriods::readableTimePeriodName(Date date) const {
    const Date day = LocalCalendar::startOfDay(date).value_or(date);
    if (day > today()) return "Invalid date";
    if (day == today()) return "Today";
    if (day == yesterday()) return "Yesterday";
    if (day >= daysAgo7()) return "Previous 7 days";
    if (day >= daysAgo30()) return "Previous 30 days";
    for (Date month : monthsEarlierThisYear()) {
        if (day >= month) {
            const auto fields = LocalCalendar::day(day);
            return fields ? LocalCalendar::monthName(fields->month) : std::string();
        }
    }
    for (Date year : last10Years())
        if (day >= year) return yearText(day);
    // Reached by days older than the last boundary, whose year is the one named: "Before 2014" for
    // a reference in 2024.
    return "Before " + yearText(last10Years().empty() ? day : last10Years().back());
}

}  // namespace sorven
