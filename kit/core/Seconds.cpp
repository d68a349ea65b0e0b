/*
 * Scales in double arithmetic and hands each product to truncatedClamped as the last step, so a
 * fraction survives until the final cut: 1.2345 seconds give 1234 milliseconds.
 */
#include "kit/core/Seconds.h"

#include "kit/core/SaturatingCast.h"

namespace sorven {

std::int64_t Seconds::milliseconds() const { return truncatedClamped<std::int64_t>(value * 1000); }

std::int64_t Seconds::microseconds() const { return truncatedClamped<std::int64_t>(value * 1000 * 1000); }

std::int64_t Seconds::nanoseconds() const { return truncatedClamped<std::int64_t>(value * 1000 * 1000 * 1000); }

Seconds Seconds::fromNanoseconds(double nanoseconds) { return Seconds{nanoseconds / 1000 / 1000 / 1000}; }

std::optional<Seconds> Seconds::from(const DispatchTimeInterval& interval) {
    // Made a double before any division, so 1500 milliseconds become 1.5 seconds. An integer count
    // beyond 2^53 may lose its lowest digits.
    auto n = static_cast<double>(interval.count);
    switch (interval.unit) {
        case DispatchTimeInterval::Unit::seconds: return Seconds{n};
        case DispatchTimeInterval::Unit::milliseconds: return Seconds{n / 1000};
        case DispatchTimeInterval::Unit::microseconds: return Seconds{n / 1000000};
        case DispatchTimeInterval::Unit::nanoseconds: return Seconds{n / 1000000000};
        case DispatchTimeInterval::Unit::never: return std::nullopt;
    }
    // Reached when no case matched; such a unit reads like `never`.
    return std::nullopt;
}

}  // namespace sorven
