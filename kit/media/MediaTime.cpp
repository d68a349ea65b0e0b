/*
 * Does the arithmetic of rational times in 128-bit integers, so that products of a 64-bit value
 * and a 32-bit timescale cannot overflow on the way. The operators and convertScale first sort out
 * the non-numeric times, then compute wide, rounding through divide() where ticks do not come out
 * whole. fromWide() narrows the result and turns one beyond 64 bits into an infinity. The
 * hasBeenRounded flag of an operand is carried into numeric results.
 */
#include "kit/media/MediaTime.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>

namespace sorven {

namespace {

using Wide = __int128;

constexpr Wide int64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide int64Min = std::numeric_limits<std::int64_t>::min();

// numerator / denominator (denominator > 0) rounded as asked.
Wide divide(Wide numerator, Wide denominator, MediaTime::Rounding rounding) {
    // Integer division truncates toward zero and the remainder takes the numerator's sign, so each
    // mode only decides whether to move one further. For -7 / 2 the quotient is -3 and the
    // remainder -1: awayFromZero gives -4, towardPositiveInfinity stays at -3.
    Wide quotient = numerator / denominator;
    const Wide remainder = numerator % denominator;
    if (remainder == 0) return quotient;
    // Taken from the numerator because the quotient may be 0 and have lost the sign, as for -1 /
    // 3.
    const bool negative = numerator < 0;
    switch (rounding) {
        case MediaTime::Rounding::towardZero: break;
        case MediaTime::Rounding::awayFromZero: quotient += negative ? -1 : 1; break;
        case MediaTime::Rounding::halfAwayFromZero: {
            const Wide twice = 2 * (remainder < 0 ? -remainder : remainder);
            if (twice >= denominator) quotient += negative ? -1 : 1;
            break;
        }
        case MediaTime::Rounding::towardPositiveInfinity:
            if (!negative) quotient += 1;
            break;
        case MediaTime::Rounding::towardNegativeInfinity:
            if (negative) quotient -= 1;
            break;
    }
    return quotient;
}

MediaTime fromWide(Wide value, std::int32_t timescale, std::uint32_t extraFlags) {
    if (value > int64Max) return MediaTime::positiveInfinityTime();
    if (value < int64Min) return MediaTime::negativeInfinityTime();
    auto time = MediaTime::make(static_cast<std::int64_t>(value), timescale);
    time.flags |= extraFlags;
    return time;
}

// Rank of the non-numeric kinds in the order of comparison.
int rank(const MediaTime& t) {
    if (!t.isValid()) return 4;
    if (t.isPositiveInfinity()) return 3;
    if (t.isIndefinite()) return 2;
    if (t.isNegativeInfinity()) return 0;
    // A time flagged valid but without a positive timescale counts as invalid, so rank 1 means the
    // same as isNumeric() and callers may divide by the timescale.
    return t.timescale > 0 ? 1 : 4;
}

// The non-numeric result of combining a and b (b already negated for a
// subtraction), or nothing when both are numeric.
std::optional<MediaTime> nonNumericSum(const MediaTime& a, const MediaTime& b, bool subtract) {
    const int ra = rank(a);
    int rb = rank(b);
    // Subtracting an infinity is adding the opposite one: 3 - rb swaps ranks 0 and 3. Positive
    // infinity minus itself thus meets the opposite-infinities case below and is invalid.
    if (subtract && (rb == 0 || rb == 3)) rb = 3 - rb;
    // The order of these tests is the precedence: invalid wins over indefinite, and indefinite
    // over the infinities.
    if (ra == 4 || rb == 4) return MediaTime::invalidTime();
    if (ra == 2 || rb == 2) return MediaTime::indefiniteTime();
    if ((ra == 3 && rb == 0) || (ra == 0 && rb == 3)) return MediaTime::invalidTime();
    if (ra == 3 || rb == 3) return MediaTime::positiveInfinityTime();
    if (ra == 0 || rb == 0) return MediaTime::negativeInfinityTime();
    return std::nullopt;
}

MediaTime sum(const MediaTime& a, const MediaTime& b, bool subtract) {
    if (auto special = nonNumericSum(a, b, subtract)) return *special;
    // Widened before the sign changes, since the negation of the smallest 64-bit value does not
    // fit in 64 bits.
    const Wide bValue = subtract ? -Wide(b.value) : Wide(b.value);
    const std::uint32_t rounded = (a.flags | b.flags) & MediaTime::hasBeenRounded;
    if (a.timescale == b.timescale) return fromWide(Wide(a.value) + bValue, a.timescale, rounded);
    // Two timescales below 2^31 have a common multiple below 2^62, so the 64-bit lcm cannot
    // overflow. 1/30 + 1/24 gets 120 and becomes 4/120 + 5/120 = 9/120; the result is not reduced.
    const Wide common = Wide(std::lcm(std::int64_t{a.timescale}, std::int64_t{b.timescale}));
    if (common <= MediaTime::maxTimescale) {
        const Wide total = Wide(a.value) * (common / a.timescale) + bValue * (common / b.timescale);
        return fromWide(total, static_cast<std::int32_t>(common), rounded);
    }
    // No exact common timescale: use the finer of the two and round.
    const std::int32_t scale = std::max(a.timescale, b.timescale);
    // Each term is rounded by itself, by up to half a tick, so the sum can be off by up to one
    // tick of the finer timescale.
    const Wide total = divide(Wide(a.value) * scale, a.timescale, MediaTime::Rounding::halfAwayFromZero) +
                       divide(bValue * scale, b.timescale, MediaTime::Rounding::halfAwayFromZero);
    return fromWide(total, scale, MediaTime::hasBeenRounded);
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (std::isnan(seconds) || timescale <= 0) return invalidTime();
    const double scaled = std::round(seconds * timescale);
    // The constant is 2^63 as a double, one more than the largest 64-bit value, hence >= here.
    // -2^63 does fit, hence the strict < below. Casting a value outside this range would be
    // undefined; infinite seconds are caught here too.
    if (scaled >= 9.2233720368547758e18) return positiveInfinityTime();
    if (scaled < -9.2233720368547758e18) return negativeInfinityTime();
    auto time = make(static_cast<std::int64_t>(scaled), timescale);
    if (scaled != seconds * timescale) time.flags |= hasBeenRounded;
    return time;
}

double MediaTime::seconds() const {
    if (isPositiveInfinity()) return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity()) return -std::numeric_limits<double>::infinity();
    if (!isNumeric()) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale, Rounding rounding) const {
    // Tested before the new timescale, so an infinity comes back as it is even for a timescale of
    // 0.
    if (!isNumeric()) return *this;
    if (newTimescale <= 0) return invalidTime();
    if (newTimescale == timescale) return *this;
    const Wide scaled = Wide(value) * newTimescale;
    const Wide converted = divide(scaled, timescale, rounding);
    // 1/30 s in nanoseconds is 33333333 with a remainder, so it is flagged; 1/2 s is 500000000
    // exactly and keeps only the flag it had.
    const bool exact = scaled % timescale == 0;
    return fromWide(converted, newTimescale, (flags & hasBeenRounded) | (exact ? 0u : hasBeenRounded));
}

Duration MediaTime::toDuration() const {
    if (isPositiveInfinity()) return Duration::max();
    if (isNegativeInfinity()) return Duration::min();
    if (!isNumeric()) return Duration::zero();
    // A numeric time can still be too long in nanoseconds, such as 2^62 at timescale 1. The
    // conversion then gives an infinity, which is why the infinities are tested again.
    const auto nanos = convertScale(nanosecondTimescale, Rounding::halfAwayFromZero);
    if (nanos.isPositiveInfinity()) return Duration::max();
    if (nanos.isNegativeInfinity()) return Duration::min();
    return Duration(nanos.value);
}

std::weak_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    // Times of the same non-numeric kind are equivalent whatever their other fields hold, so two
    // invalid times compare equal, unlike NaN.
    if (ra != rb || ra != 1) return ra <=> rb;
    // Cross-multiplying keeps the order because rank 1 guarantees positive timescales: 1/2 against
    // 2/4 compares 4 with 4.
    const Wide left = Wide(a.value) * b.timescale;
    const Wide right = Wide(b.value) * a.timescale;
    if (left < right) return std::weak_ordering::less;
    if (left > right) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return sum(a, b, false); }
MediaTime operator-(const MediaTime& a, const MediaTime& b) { return sum(a, b, true); }

MediaTime operator*(const MediaTime& time, std::int32_t factor) {
    if (!time.isNumeric()) {
        if (time.isPositiveInfinity() || time.isNegativeInfinity()) {
            if (factor == 0) return MediaTime::invalidTime();
            // Equal signs give positive infinity: negative infinity times -2 compares false with
            // false, which is true.
            const bool positive = time.isPositiveInfinity() == (factor > 0);
            return positive ? MediaTime::positiveInfinityTime() : MediaTime::negativeInfinityTime();
        }
        return time;
    }
    return fromWide(Wide(time.value) * factor, time.timescale, time.flags & MediaTime::hasBeenRounded);
}

std::string MediaTime::description() const {
    if (!isValid()) return "invalid";
    if (isPositiveInfinity()) return "+infinity";
    if (isNegativeInfinity()) return "-infinity";
    if (isIndefinite()) return "indefinite";
    char text[96];
    std::snprintf(text, sizeof text, "%lld/%d = %.3f", static_cast<long long>(value), timescale, seconds());
    return text;
}

}  // namespace sorven
