/*
 * Compares the text for a number of seconds under the three settings for showing hours, then lists
 * inputs that give no text at all. One formatter serves the whole table, with its setting changed
 * between calls, so a result may depend only on the current setting.
 */
#include "kit/core/DurationFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorven {
namespace {

using Hours = DurationFormatter::DisplayHours;

TEST(DurationFormatterTest, FormatsByDisplayHours) {
    struct Case {
        double seconds;
        const char* yes;
        const char* no;
        const char* automatic;
    };
    // Seconds round to the nearest whole one: 59.4 gives 59 and 59.5 carries into 01:00. Automatic
    // shows hours only above 3600, so exactly 3600 reads 60:00. A value that rounds to zero, such
    // as -0.2, loses its minus sign.
    const Case cases[] = {
        {0, "00:00:00", "00:00", "00:00"},
        {59, "00:00:59", "00:59", "00:59"},
        {3600, "01:00:00", "60:00", "60:00"},
        {3600.5, "01:00:01", "60:01", "01:00:01"},  // hours decided before rounding
        {3601, "01:00:01", "60:01", "01:00:01"},
        {3661, "01:01:01", "61:01", "01:01:01"},
        {59.4, "00:00:59", "00:59", "00:59"},
        {59.5, "00:01:00", "01:00", "01:00"},
        {360000, "100:00:00", "6000:00", "100:00:00"},
        {-61, "-00:01:01", "-01:01", "-01:01"},
        {-0.2, "00:00:00", "00:00", "00:00"},
    };
    DurationFormatter formatter;
    EXPECT_EQ(formatter.displayHours, Hours::automatic);
    for (const auto& c : cases) {
        formatter.displayHours = Hours::yes;
        EXPECT_EQ(formatter.string(c.seconds), c.yes) << c.seconds;
        formatter.displayHours = Hours::no;
        EXPECT_EQ(formatter.string(c.seconds), c.no) << c.seconds;
        formatter.displayHours = Hours::automatic;
        EXPECT_EQ(formatter.string(c.seconds), c.automatic) << c.seconds;
    }
}

TEST(DurationFormatterTest, OnlyFiniteNumbersAreFormatted) {
    DurationFormatter formatter;
    formatter.displayHours = Hours::yes;
    EXPECT_EQ(formatter.string(std::any(3601)), "01:00:01");
    EXPECT_EQ(formatter.string(std::any(59.0f)), "00:00:59");
    EXPECT_EQ(formatter.string(std::any(std::uint64_t{61})), "00:01:01");
    // Numbers of several types are accepted inside std::any, but text is not parsed.
    EXPECT_EQ(formatter.string(std::any(std::string("61"))), std::nullopt);
    EXPECT_EQ(formatter.string(std::any()), std::nullopt);
    EXPECT_EQ(formatter.string(std::nan("")), std::nullopt);
    EXPECT_EQ(formatter.string(std::numeric_limits<double>::infinity()), std::nullopt);
    // Finite, yet far beyond any 64-bit count of seconds.
    EXPECT_EQ(formatter.string(1e300), std::nullopt);
}

}  // namespace
}  // namespace sorven
