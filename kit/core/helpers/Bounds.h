// Clamping and linear mapping of numbers. The bound helpers are named for
// what the limit is, so they cannot be mistaken for std::min and std::max:
// `atLeast(v, 0)` never goes below 0, `atMost(v, 1)` never above 1, and
// `atMost(atLeast(v, 0.0), 1.0)` keeps a progress value within 0...1.
#pragma once

#include <concepts>

namespace sorven {

// `value`, or `upperBound` when the value lies above it.
template <class T>
constexpr T atMost(const T& value, const T& upperBound) {
    return upperBound < value ? upperBound : value;
}

// `value`, or `lowerBound` when the value lies below it.
template <class T>
constexpr T atLeast(const T& value, const T& lowerBound) {
    return value < lowerBound ? lowerBound : value;
}

// The linear map of `value` from minIn...maxIn onto minOut...maxOut, in the
// value's own type. Nothing is clamped: values outside the input range land
// outside the output range, and an empty input range gives a non-finite value.
template <std::floating_point T>
constexpr T scaled(T value, T minIn, T maxIn, T minOut, T maxOut) {
    return ((value - minIn) * (maxOut - minOut)) / (maxIn - minIn) + minOut;
}

}  // namespace sorven
