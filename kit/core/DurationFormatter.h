// Writes a duration in seconds as clock-like text beside a video: "mm:ss" or
// "hh:mm:ss", each unit at least two digits, the largest unit absorbing
// everything above it (without hours, 3661 s is "61:01").
//
// Rounding: the value is rounded to the nearest whole second, halves away
// from zero (59.5 s is "01:00"). Whether hours are shown in `automatic` mode
// is decided on the value before rounding: strictly more than 3600 s.
// A negative value is written as its magnitude behind a "-".
// Not synchronised: one instance is used from one thread at a time.
#pragma once

#include <any>
#include <optional>
#include <string>

namespace sorven {

class DurationFormatter {
public:
    enum class DisplayHours {
        yes,        // always show hours
        no,         // never show hours; minutes grow past 59
        automatic,  // show hours only for more than one hour
    };

    DisplayHours displayHours = DisplayHours::automatic;

    // The text for a number of seconds held in `value` (any arithmetic type);
    // nothing for anything else, an empty value, or a non-finite number.
    std::optional<std::string> string(const std::any& value) const;
    std::optional<std::string> string(double seconds) const;
};

}  // namespace sorven
