// A rational media time: `value` / `timescale` seconds, with flags for the
// non-numeric times (invalid, ±infinity, indefinite). Frames are stamped with
// it on the host clock (timescale 1e9, nanoseconds); 1/30 s is {1, 30}.
// Values of different timescales compare and add exactly where the result
// fits; otherwise the sum is rounded and says so in its flags.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "kit/platform/Clock.h"

namespace sorven {

struct MediaTime {
    enum Flag : std::uint32_t {
        valid = 1u << 0,
        hasBeenRounded = 1u << 1,
        positiveInfinity = 1u << 2,
        negativeInfinity = 1u << 3,
        indefinite = 1u << 4,
    };
    enum class Rounding { towardZero, awayFromZero, halfAwayFromZero, towardPositiveInfinity, towardNegativeInfinity };

    static constexpr std::int32_t nanosecondTimescale = 1'000'000'000;
    static constexpr std::int32_t maxTimescale = 0x7FFFFFFF;

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;

    // A numeric time; invalid when `timescale` is not positive.
    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) {
        if (timescale <= 0) return invalidTime();
        return {value, timescale, valid};
    }
    static constexpr MediaTime invalidTime() { return {0, 0, 0}; }
    static constexpr MediaTime zero() { return {0, 1, valid}; }
    static constexpr MediaTime positiveInfinityTime() { return {0, 0, valid | positiveInfinity}; }
    static constexpr MediaTime negativeInfinityTime() { return {0, 0, valid | negativeInfinity}; }
    static constexpr MediaTime indefiniteTime() { return {0, 0, valid | indefinite}; }

    // `seconds` in the given timescale, rounded half away from zero; NaN is
    // invalid and values beyond the 64-bit range are infinite.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);
    static MediaTime fromDuration(Duration duration) { return make(duration.count(), nanosecondTimescale); }
    // A point on the host clock's time line.
    static MediaTime fromInstant(Instant instant) { return fromDuration(instant.time_since_epoch()); }

    constexpr bool isValid() const { return (flags & valid) != 0; }
    constexpr bool isPositiveInfinity() const { return isValid() && (flags & positiveInfinity) != 0; }
    constexpr bool isNegativeInfinity() const { return isValid() && (flags & negativeInfinity) != 0; }
    constexpr bool isIndefinite() const { return isValid() && (flags & indefinite) != 0; }
    constexpr bool isNumeric() const {
        return isValid() && (flags & (positiveInfinity | negativeInfinity | indefinite)) == 0 && timescale > 0;
    }

    // NaN for non-numeric times, ±infinity for the infinite ones.
    double seconds() const;
    // Non-numeric times come back unchanged; results that do not fit are
    // infinite.
    MediaTime convertScale(std::int32_t newTimescale, Rounding rounding = Rounding::halfAwayFromZero) const;
    // Nanoseconds for numeric times, saturated at the ends of the range.
    Duration toDuration() const;

    // Rational order: negative infinity < numeric < indefinite < positive
    // infinity < invalid; 1/2 is equivalent to 2/4.
    friend std::weak_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    // The time scaled by a whole factor, e.g. frame n of a 1/30 s cadence.
    friend MediaTime operator*(const MediaTime& time, std::int32_t factor);

    // "1/30 = 0.033" style text for logs.
    std::string description() const;
};

}  // namespace sorven
