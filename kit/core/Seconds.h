// Seconds held in a double, as the metrics and debug code carry them, and
// their conversions to and from whole milliseconds, microseconds and
// nanoseconds. Whole results are truncated toward zero; values beyond the
// 64-bit range stop at its ends and NaN gives 0.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/core/DispatchTimeInterval.h"

namespace sorven {

struct Seconds {
    double value = 0;

    std::int64_t milliseconds() const;
    std::int64_t microseconds() const;
    std::int64_t nanoseconds() const;

    // From a (possibly fractional) count of nanoseconds.
    static Seconds fromNanoseconds(double nanoseconds);
    // A dispatch interval in seconds; `never` has none.
    static std::optional<Seconds> from(const DispatchTimeInterval& interval);
};

}  // namespace sorven
