// The date groups of the library screen, seen from one reference day:
// "Today", "Yesterday", "Previous 7 days", "Previous 30 days", the earlier
// months of the reference year, the ten years before it, and everything
// older. Each boundary is the start of a local calendar day, computed on
// first use and kept for the object's life (it does not move on at midnight;
// make a new object for a new day). Not for use from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/core/helpers/LocalCalendar.h"

namespace sorven {

class TimePeriods {
public:
    using Date = LocalCalendar::Date;

    // Keeps the start of the reference date's day; computes nothing else yet.
    explicit TimePeriods(Date referenceDate);

    Date referenceDate() const { return referenceDate_; }

    Date today() const;
    Date yesterday() const;
    Date daysAgo7() const;
    Date daysAgo30() const;
    // The first days of the reference year's months before the reference
    // month, latest first; empty in January.
    const std::vector<Date>& monthsEarlierThisYear() const;
    // 1 January of each of the ten years before the reference year, latest first.
    const std::vector<Date>& last10Years() const;

    // Each replaces the computed value for the rest of the object's life.
    void setToday(Date date) { today_ = date; }
    void setYesterday(Date date) { yesterday_ = date; }
    void setDaysAgo7(Date date) { daysAgo7_ = date; }
    void setDaysAgo30(Date date) { daysAgo30_ = date; }
    void setMonthsEarlierThisYear(std::vector<Date> dates) { monthsEarlierThisYear_ = std::move(dates); }
    void setLast10Years(std::vector<Date> dates) { last10Years_ = std::move(dates); }

    // The heading of the group the date falls in.
    std::string readableTimePeriodName(Date date) const;

private:
    Date daysBefore(int days) const;

    Date referenceDate_;
    mutable std::optional<Date> today_;
    mutable std::optional<Date> yesterday_;
    mutable std::optional<Date> daysAgo7_;
    mutable std::optional<Date> daysAgo30_;
    mutable std::optional<std::vector<Date>> monthsEarlierThisYear_;
    mutable std::optional<std::vector<Date>> last10Years_;
};

}  // namespace sorven
