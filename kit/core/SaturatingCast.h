// Turning a floating-point number into a whole one without undefined
// behaviour: truncated toward zero, clamped to the target's range, NaN as 0.
// Sizes and time values from outside (views, settings) can be anything.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace sorven {

template <std::integral I>
constexpr I truncatedClamped(double value) {
    if (std::isnan(value)) return I{0};
    // The limits as doubles: the upper one rounds up to a power of two, which
    // is itself out of range, hence `>=`.
    constexpr double upper = static_cast<double>(std::numeric_limits<I>::max());
    constexpr double lower = static_cast<double>(std::numeric_limits<I>::min());
    if (value >= upper) return std::numeric_limits<I>::max();
    if (value <= lower) return std::numeric_limits<I>::min();
    return static_cast<I>(value);
}

}  // namespace sorven
