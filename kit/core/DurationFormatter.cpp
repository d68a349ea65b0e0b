/*
 * Turns seconds into clock text in two steps: a type-erased value is first converted to double,
 * then the double overload rounds and prints it. Both overloads return nothing for input they
 * cannot show.
 */
#include "kit/core/DurationFormatter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sorven {

namespace {

template <class... Ts>
std::optional<double> numberIn(const std::any& value) {
    std::optional<double> result;
    ((result ? void() : [&] {
        // any_cast matches only the exact stored type, so the listed types are tried in turn; the
        // first hit skips the remaining casts.
        if (const auto* v = std::any_cast<Ts>(&value)) result = static_cast<double>(*v);
    }()),
     ...);
    return result;
}

}  // namespace

std::optional<std::string> DurationFormatter::string(const std::any& value) const {
    auto seconds = numberIn<double, float, long double, int, long, long long, unsigned, unsigned long,
                            unsigned long long, short, unsigned short>(value);
    if (!seconds) return std::nullopt;
    return string(*seconds);
}

std::optional<std::string> DurationFormatter::string(double seconds) const {
    // Anything this large is not a duration of a video; it also keeps the
    // rounding below inside the 64-bit range.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18) return std::nullopt;

    // Uses the unrounded value: in automatic mode 3599.6 rounds to 3600 but still prints as
    // "60:00".
    bool showHours = displayHours == DisplayHours::yes || (displayHours == DisplayHours::automatic && seconds > 3600);
    std::int64_t total = std::llround(std::fabs(seconds));
    // Testing the rounded total avoids a negative zero: -0.4 gives "00:00".
    const char* sign = seconds < 0 && total != 0 ? "-" : "";

    char text[64];
    if (showHours) {
        std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld", sign, static_cast<long long>(total / 3600),
                      static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    } else {
        std::snprintf(text, sizeof text, "%s%02lld:%02lld", sign, static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    }
    return std::string(text);
}

}  // namespace sorven
