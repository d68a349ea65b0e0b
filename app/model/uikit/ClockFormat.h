// Whether a locale writes the time of day on a 24-hour clock: its preferred
// hour pattern (the date-pattern generator's skeleton "j") carries no
// day-period field. Used to choose the time format of date labels.
#pragma once

#include <string>

namespace sorven {

// `locale` as an ICU locale name ("en_US", "de_DE"); an empty name is the
// process's default locale. When no pattern can be had the answer is true.
bool uses24HourClock(const std::string& locale);

}  // namespace sorven
