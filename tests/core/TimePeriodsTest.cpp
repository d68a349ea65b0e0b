/*
 * Checks how a reference date is turned into period boundaries and how other dates are named by
 * them. Dates are built in local time, so the zone has to be set first; the fixture picks Berlin
 * before each test, and one test switches to another zone. Boundaries are starts of calendar days,
 * not multiples of 24 hours, which the clock-change tests prove. The last test shows that names
 * follow boundaries assigned from outside.
 */
#include "kit/core/helpers/TimePeriods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace sorven;
using Date = TimePeriods::Date;

namespace {

void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ value for the conversions that follow.
    tzset();
}

// Reads the fields in the zone set at the time of the call. The -1 leaves daylight saving to
// mktime, so summer and winter dates both keep the hour given.
Date localDate(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_isdst = -1;
    return Date(std::chrono::seconds(std::mktime(&fields)));
}

class TimePeriodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        useZone("Europe/Berlin");
        // Month names such as "April" are compared as English text, so the locale must not come
        // from the host.
        setenv("LC_ALL", "C", 1);
    }
};

}  // namespace

TEST_F(TimePeriodsTest, BoundariesAreStartsOfLocalDays) {
    TimePeriods periods(localDate(2024, 5, 15, 12, 30));
    EXPECT_EQ(periods.referenceDate(), localDate(2024, 5, 15));
    EXPECT_EQ(periods.today(), localDate(2024, 5, 15));
    EXPECT_EQ(periods.yesterday(), localDate(2024, 5, 14));
    EXPECT_EQ(periods.daysAgo7(), localDate(2024, 5, 8));
    // 15 days back from 15 May is 30 April, and 15 more is 15 April.
    EXPECT_EQ(periods.daysAgo30(), localDate(2024, 4, 15));
    // Newest first, and without May itself, the month of the reference date.
    EXPECT_EQ(periods.monthsEarlierThisYear(), (std::vector<Date>{localDate(2024, 4, 1), localDate(2024, 3, 1),
                                                                  localDate(2024, 2, 1), localDate(2024, 1, 1)}));
    ASSERT_EQ(periods.last10Years().size(), 10u);
    EXPECT_EQ(periods.last10Years().front(), localDate(2023, 1, 1));
    // Ten years counted back from 2023, the year before the reference, end with 2014.
    EXPECT_EQ(periods.last10Years().back(), localDate(2014, 1, 1));
}

TEST_F(TimePeriodsTest, NamesEveryGroupSeenFromMidMay) {
    const TimePeriods periods(localDate(2024, 5, 15, 9));
    // A period includes its first minute, and the minute before belongs to the next older one. The
    // nearer period wins: 15 April is within 30 days and is not called "April", while 14 April is.
    // Later hours of the reference day are still "Today"; only the next day is invalid.
    const struct {
        Date date;
        const char* name;
    } cases[] = {
        {localDate(2024, 5, 16, 0, 0), "Invalid date"},
        {localDate(2024, 5, 15, 23, 59), "Today"},
        {localDate(2024, 5, 15, 0, 0), "Today"},
        {localDate(2024, 5, 14, 23, 59), "Yesterday"},
        {localDate(2024, 5, 14, 0, 0), "Yesterday"},
        {localDate(2024, 5, 13, 12), "Previous 7 days"},
        {localDate(2024, 5, 8, 0, 0), "Previous 7 days"},
        {localDate(2024, 5, 7, 23, 59), "Previous 30 days"},
        {localDate(2024, 4, 15, 0, 0), "Previous 30 days"},
        {localDate(2024, 4, 14, 23, 59), "April"},
        {localDate(2024, 4, 1, 0, 0), "April"},
        {localDate(2024, 3, 31, 12), "March"},
        {localDate(2024, 2, 29, 12), "February"},
        {localDate(2024, 1, 1, 0, 0), "January"},
        {localDate(2023, 12, 31, 23, 59), "2023"},
        {localDate(2014, 1, 1, 0, 0), "2014"},
        {localDate(2013, 12, 31, 23, 59), "Before 2014"},
        {localDate(1990, 6, 1), "Before 2014"},
    };
    for (const auto& c : cases) EXPECT_EQ(periods.readableTimePeriodName(c.date), c.name) << c.name;
}

TEST_F(TimePeriodsTest, JanuaryHasNoEarlierMonthsAndEndOfMarchReachesBackToMarchFirst) {
    const TimePeriods january(localDate(2024, 1, 20, 10));
    EXPECT_TRUE(january.monthsEarlierThisYear().empty());
    // 30 days before 20 January is 21 December, so this period reaches into the old year. One day
    // earlier the name is already "2023".
    EXPECT_EQ(january.readableTimePeriodName(localDate(2023, 12, 21, 8)), "Previous 30 days");
    EXPECT_EQ(january.readableTimePeriodName(localDate(2023, 12, 20, 8)), "2023");

    const TimePeriods march(localDate(2024, 3, 31, 10));
    // 30 days before 31 March is 1 March. The whole month is covered, and the next older date is
    // in February.
    EXPECT_EQ(march.readableTimePeriodName(localDate(2024, 3, 1, 0)), "Previous 30 days");
    EXPECT_EQ(march.readableTimePeriodName(localDate(2024, 2, 29, 23, 59)), "February");
}

TEST_F(TimePeriodsTest, DaysAreCalendarDaysAcrossDaylightSavingChanges) {
    // 31 March 2024 has 23 hours in Berlin, 27 October 2024 has 25.
    const TimePeriods spring(localDate(2024, 4, 1, 0, 30));
    // Going back 24 hours from midnight on 1 April would land on 30 March at 23:00, and 23:50 that
    // evening would wrongly count as yesterday.
    EXPECT_EQ(spring.yesterday(), localDate(2024, 3, 31));
    EXPECT_EQ(spring.readableTimePeriodName(localDate(2024, 3, 31, 0, 10)), "Yesterday");
    EXPECT_EQ(spring.readableTimePeriodName(localDate(2024, 3, 30, 23, 50)), "Previous 7 days");

    // Here 24 hours would be too few: they reach only 01:00 on 27 October and would leave 00:10
    // out of yesterday.
    const TimePeriods autumn(localDate(2024, 10, 28, 0, 30));
    EXPECT_EQ(autumn.yesterday(), localDate(2024, 10, 27));
    EXPECT_EQ(autumn.readableTimePeriodName(localDate(2024, 10, 27, 0, 10)), "Yesterday");
    EXPECT_EQ(autumn.readableTimePeriodName(localDate(2024, 10, 26, 23, 50)), "Previous 7 days");
}

TEST_F(TimePeriodsTest, DayWithoutMidnightStartsAtItsFirstMoment) {
    // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018.
    useZone("America/Sao_Paulo");
    // Made after the zone switch, since both the date and the boundaries depend on it. 4 November
    // begins at 01:00, so 01:30 is already yesterday and 23:30 the evening before is not.
    const TimePeriods periods(localDate(2018, 11, 5, 12));
    EXPECT_EQ(periods.readableTimePeriodName(localDate(2018, 11, 4, 1, 30)), "Yesterday");
    EXPECT_EQ(periods.readableTimePeriodName(localDate(2018, 11, 3, 23, 30)), "Previous 7 days");
}

TEST_F(TimePeriodsTest, AssignedValuesReplaceTheComputedOnes) {
    TimePeriods periods(localDate(2024, 5, 15, 12));
    periods.setYesterday(localDate(2024, 5, 10));
    EXPECT_EQ(periods.yesterday(), localDate(2024, 5, 10));
    // With the computed boundaries 10 May would be among the previous 7 days.
    EXPECT_EQ(periods.readableTimePeriodName(localDate(2024, 5, 10, 8)), "Yesterday");
    // The oldest year in the list sets the "Before" name, so a single entry for 2020 puts 2019
    // before it.
    periods.setLast10Years({localDate(2020, 1, 1)});
    EXPECT_EQ(periods.readableTimePeriodName(localDate(2019, 7, 1)), "Before 2020");
}
