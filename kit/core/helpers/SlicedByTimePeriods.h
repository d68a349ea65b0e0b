// Grouping library items by the date groups of `TimePeriods`: each item goes
// under the start date of its group, items dated after the reference date
// under `LocalCalendar::distantFuture` and items older than the ten-year
// groups under `LocalCalendar::distantPast`. Items keep their order within
// a group.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "kit/core/helpers/TimePeriods.h"

namespace sorven {

// The group key of `date` for the table `periods` made for `referenceDate`.
TimePeriods::Date timePeriodKey(const TimePeriods& periods, TimePeriods::Date referenceDate, TimePeriods::Date date);

// `dateOf` gives an element's date (a member pointer or any callable).
template <class Element, class DateOf>
std::map<TimePeriods::Date, std::vector<Element>> slicedByTimePeriods(const std::vector<Element>& elements,
                                                                      DateOf dateOf, TimePeriods::Date referenceDate) {
    const TimePeriods periods(referenceDate);
    std::map<TimePeriods::Date, std::vector<Element>> groups;
    for (const auto& element : elements)
        groups[timePeriodKey(periods, referenceDate, std::invoke(dateOf, element))].push_back(element);
    return groups;
}

}  // namespace sorven
