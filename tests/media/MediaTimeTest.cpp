/*
 * Checks a rational media time, a value over a timescale plus flags, through exact, rounded and
 * special cases. The first tests fix what counts as numeric, how times compare and how arithmetic
 * behaves; the later ones cover changes of timescale and the conversions from and to seconds,
 * durations and instants. Two rules run through them: a result that had to be rounded carries the
 * hasBeenRounded flag, and one too large for 64 bits becomes an infinity or, as a duration, the
 * maximum.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/media/MediaTime.h"

namespace sorven {
namespace {

using R = MediaTime::Rounding;

// A timescale must be positive for a time to be valid. Infinities are valid but not numeric, and
// an invalid time gives NaN as seconds, which is why that check uses isnan: NaN never equals
// itself.
TEST(MediaTime, NumericAndSpecialTimes) {
    EXPECT_TRUE(MediaTime::make(1, 30).isNumeric());
    EXPECT_FALSE(MediaTime::make(1, 0).isValid());
    EXPECT_FALSE(MediaTime::make(1, -30).isValid());
    EXPECT_TRUE(MediaTime::positiveInfinityTime().isPositiveInfinity());
    EXPECT_FALSE(MediaTime::positiveInfinityTime().isNumeric());
    EXPECT_TRUE(MediaTime::indefiniteTime().isIndefinite());
    EXPECT_DOUBLE_EQ(MediaTime::make(1, 4).seconds(), 0.25);
    EXPECT_TRUE(std::isnan(MediaTime::invalidTime().seconds()));
    EXPECT_EQ(MediaTime::negativeInfinityTime().seconds(), -INFINITY);
    EXPECT_EQ(MediaTime::make(1, 30).description(), "1/30 = 0.033");
}

TEST(MediaTime, ComparesRationallyAndOrdersSpecials) {
    EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(2, 4));
    // Zero is the same time at every scale, just as 1/2 equals 2/4.
    EXPECT_EQ(MediaTime::make(0, 1), MediaTime::make(0, 600));
    EXPECT_LT(MediaTime::make(1, 30), MediaTime::make(1, 29));
    EXPECT_LT(MediaTime::make(-5, 1), MediaTime::make(1, 1'000'000'000));
    // Products of full-range values need more than 64 bits.
    EXPECT_LT(MediaTime::make(INT64_MAX - 1, MediaTime::maxTimescale),
              MediaTime::make(INT64_MAX, MediaTime::maxTimescale));
    // The indefinite time sorts above every finite time but below positive infinity, and the
    // invalid time sorts last. Each special also equals itself, so sorting stays consistent even
    // with invalid times, unlike with NaN.
    const std::vector<MediaTime> ascending = {MediaTime::negativeInfinityTime(), MediaTime::make(INT64_MIN, 1),
                                              MediaTime::make(INT64_MAX, 1),     MediaTime::indefiniteTime(),
                                              MediaTime::positiveInfinityTime(), MediaTime::invalidTime()};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(ascending[i], ascending[i + 1]) << i;
        EXPECT_EQ(ascending[i], ascending[i]);
    }
}

TEST(MediaTime, AddsExactlyWhereTheResultFits) {
    EXPECT_EQ(MediaTime::make(1, 30) + MediaTime::make(2, 30), MediaTime::make(1, 10));
    // 1/30 + 1/25 is 5/150 + 6/150 = 11/150. The common scale is the least common multiple, 150,
    // not the product 750, and the sum is exact, so the flag stays clear.
    const auto mixed = MediaTime::make(1, 30) + MediaTime::make(1, 25);
    EXPECT_EQ(mixed.timescale, 150);
    EXPECT_EQ(mixed.value, 11);
    EXPECT_EQ(mixed.flags & MediaTime::hasBeenRounded, 0u);
    EXPECT_EQ(MediaTime::make(1, 2) - MediaTime::make(3, 4), MediaTime::make(-1, 4));
    // Coprime large timescales have no common scale that fits: rounded.
    const auto rounded = MediaTime::make(1, 2'147'483'629) + MediaTime::make(1, 2'147'483'587);
    EXPECT_NE(rounded.flags & MediaTime::hasBeenRounded, 0u);
    // When no common scale fits, the sum takes the larger of the two timescales.
    EXPECT_EQ(rounded.timescale, 2'147'483'629);
    // Overflow turns into infinity rather than wrapping round.
    EXPECT_TRUE((MediaTime::make(INT64_MAX, 1) + MediaTime::make(1, 1)).isPositiveInfinity());
    EXPECT_TRUE((MediaTime::make(INT64_MIN, 1) - MediaTime::make(1, 1)).isNegativeInfinity());
}

TEST(MediaTime, SpecialsPropagateThroughArithmetic) {
    const auto inf = MediaTime::positiveInfinityTime();
    const auto negInf = MediaTime::negativeInfinityTime();
    const auto one = MediaTime::make(1, 1);
    EXPECT_TRUE((inf + one).isPositiveInfinity());
    EXPECT_TRUE((one - inf).isNegativeInfinity());
    // Opposite infinities have no meaningful sum, so the result is invalid; inf - inf is the same
    // case. An invalid operand wins even over infinity.
    EXPECT_FALSE((inf + negInf).isValid());
    EXPECT_FALSE((inf - inf).isValid());
    EXPECT_TRUE((inf - negInf).isPositiveInfinity());
    EXPECT_TRUE((MediaTime::indefiniteTime() + one).isIndefinite());
    EXPECT_FALSE((MediaTime::invalidTime() + inf).isValid());
    EXPECT_TRUE((inf * -2).isNegativeInfinity());
    // A negative factor flips the sign of an infinity, while a factor of zero makes it invalid
    // rather than zero.
    EXPECT_FALSE((inf * 0).isValid());
    EXPECT_EQ(MediaTime::make(1, 30) * 90, MediaTime::make(3, 1));
}

TEST(MediaTime, ConvertsScaleWithTheChosenRounding) {
    struct Case {
        std::int64_t value;
        R rounding;
        std::int64_t expected;
    };
    // value / 3 seconds converted to timescale 2.
    const Case cases[] = {
        {1, R::towardZero, 0},
        {1, R::awayFromZero, 1},
        {1, R::halfAwayFromZero, 1},
        {-1, R::halfAwayFromZero, -1},
        {-1, R::towardZero, 0},
        {-1, R::towardPositiveInfinity, 0},
        {-1, R::towardNegativeInfinity, -1},
        {2, R::towardPositiveInfinity, 2},
        {3, R::towardZero, 2},
    };
    for (const auto& c : cases) {
        // The exact result is value * 2 / 3: 1 gives 0.67, -1 gives -0.67, 2 gives 1.33 and 3
        // gives exactly 2. The signs matter, because toward zero and toward negative infinity
        // differ only below zero.
        const auto converted = MediaTime::make(c.value, 3).convertScale(2, c.rounding);
        EXPECT_EQ(converted.value, c.expected) << c.value << " rounding " << static_cast<int>(c.rounding);
        EXPECT_EQ(converted.timescale, 2);
    }
    // 3/3 is 2/2 with nothing lost, so no flag; 1/3 falls between two ticks and is flagged.
    EXPECT_EQ(MediaTime::make(3, 3).convertScale(2).flags & MediaTime::hasBeenRounded, 0u);
    EXPECT_NE(MediaTime::make(1, 3).convertScale(2).flags & MediaTime::hasBeenRounded, 0u);
    EXPECT_TRUE(MediaTime::make(INT64_MAX, 1).convertScale(1000).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::indefiniteTime().convertScale(30).isIndefinite());
    EXPECT_FALSE(MediaTime::make(1, 1).convertScale(0).isValid());
}

TEST(MediaTime, ConvertsSecondsAndHostClockDurations) {
    EXPECT_EQ(MediaTime::fromSeconds(1.5, 1000), MediaTime::make(1500, 1000));
    EXPECT_EQ(MediaTime::fromSeconds(1.5, 1000).flags & MediaTime::hasBeenRounded, 0u);
    // 0.1 s is 0.3 of a tick at timescale 3, which becomes 0 and is flagged.
    const auto coarse = MediaTime::fromSeconds(0.1, 3);
    EXPECT_EQ(coarse.value, 0);
    EXPECT_NE(coarse.flags & MediaTime::hasBeenRounded, 0u);
    EXPECT_FALSE(MediaTime::fromSeconds(NAN, 30).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(1e300, 30).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-1e300, 30).isNegativeInfinity());

    const auto frame = MediaTime::fromDuration(std::chrono::milliseconds(33));
    EXPECT_EQ(frame.timescale, MediaTime::nanosecondTimescale);
    EXPECT_EQ(frame.toDuration(), std::chrono::milliseconds(33));
    // A thirtieth of a second is 33,333,333.3 ns; the fraction is dropped.
    EXPECT_EQ(MediaTime::make(1, 30).toDuration(), Duration(33'333'333));
    EXPECT_EQ(MediaTime::fromInstant(Instant(Duration(42))).value, 42);
    EXPECT_EQ(MediaTime::positiveInfinityTime().toDuration(), Duration::max());
    // A finite time too long for nanoseconds saturates just as infinity does.
    EXPECT_EQ(MediaTime::make(INT64_MAX, 1).toDuration(), Duration::max());
}

}  // namespace
}  // namespace sorven
