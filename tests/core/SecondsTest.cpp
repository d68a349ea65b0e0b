/*
 * Checks how a duration held as a double in seconds converts to whole smaller units and how
 * dispatch intervals convert to it. Conversions drop the fraction, and out-of-range results stop
 * at the limits of a 64-bit integer.
 */
#include "kit/core/Seconds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorven {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(SecondsTest, WholeUnitsTruncateTowardZeroAndSaturate) {
    struct Case {
        double seconds;
        std::int64_t ms, us, ns;
    };
    // -0.0015 s is -1.5 ms and gives -1, not -2. NaN gives 0. 1e10 s still fits in microseconds,
    // but its 1e19 nanoseconds exceed the limit of about 9.22e18 and saturate.
    const Case cases[] = {
        {1.5, 1500, 1500000, 1500000000},
        {-0.0015, -1, -1500, -1500000},
        {0.0009999, 0, 999, 999900},
        {std::nan(""), 0, 0, 0},
        {1e300, kMax, kMax, kMax},
        {-std::numeric_limits<double>::infinity(), kMin, kMin, kMin},
        {1e10, 10000000000000, 10000000000000000, kMax},
    };
    for (const auto& c : cases) {
        Seconds s{c.seconds};
        EXPECT_EQ(s.milliseconds(), c.ms) << c.seconds;
        EXPECT_EQ(s.microseconds(), c.us) << c.seconds;
        EXPECT_EQ(s.nanoseconds(), c.ns) << c.seconds;
    }
    EXPECT_DOUBLE_EQ(Seconds::fromNanoseconds(2.5e9).value, 2.5);
}

TEST(SecondsTest, FromDispatchIntervals) {
    EXPECT_EQ(Seconds::from(DispatchTimeInterval::seconds(3))->value, 3.0);
    EXPECT_EQ(Seconds::from(DispatchTimeInterval::milliseconds(250))->value, 0.25);
    EXPECT_DOUBLE_EQ(Seconds::from(DispatchTimeInterval::microseconds(1500))->value, 0.0015);
    EXPECT_EQ(Seconds::from(DispatchTimeInterval::nanoseconds(500000000))->value, 0.5);
    // An interval that never ends has no length in seconds, so the result is empty rather than a
    // huge number.
    EXPECT_FALSE(Seconds::from(DispatchTimeInterval::never()).has_value());
}

}  // namespace
}  // namespace sorven
