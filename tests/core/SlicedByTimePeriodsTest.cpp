/*
 * Checks that items are grouped under the start of the period their date falls in, seen from a
 * reference date. Item dates and expected keys come from the same local-time helper, so the
 * fixture has to fix the zone before a test makes any date. One test walks the period boundaries,
 * the other checks the order within a group and passes a lambda instead of a member pointer.
 */
#include "kit/core/helpers/SlicedByTimePeriods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace sorven;
using Date = TimePeriods::Date;

namespace {

Date local(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    // -1 lets mktime work out daylight saving itself. With 0, midnight in May would be read as
    // standard time and come out as 01:00.
    fields.tm_isdst = -1;
    return Date(std::chrono::seconds(std::mktime(&fields)));
}

struct Item {
    std::string label;
    Date created;
};

class SlicedByTimePeriodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
};

}  // namespace

TEST_F(SlicedByTimePeriodsTest, EachItemLandsUnderTheStartOfItsPeriod) {
    const Date reference = local(2024, 5, 15, 12);
    // Seen from 15 May, the 7-day period starts on 8 May and the 30-day one on 15 April. 14 April
    // therefore falls under 1 April, and a date in an earlier year under 1 January of that year.
    const struct {
        Date date;
        Date key;
    } cases[] = {
        {local(2024, 5, 16, 0, 1), LocalCalendar::distantFuture},
        {local(2024, 5, 15, 18), local(2024, 5, 15)},  // later on the reference day
        {local(2024, 5, 15, 0), local(2024, 5, 15)},
        {local(2024, 5, 14, 23, 59), local(2024, 5, 14)},
        {local(2024, 5, 13, 8), local(2024, 5, 8)},
        {local(2024, 5, 8, 0), local(2024, 5, 8)},
        {local(2024, 5, 7, 23, 59), local(2024, 4, 15)},
        {local(2024, 4, 15, 0), local(2024, 4, 15)},
        {local(2024, 4, 14, 12), local(2024, 4, 1)},
        {local(2024, 4, 1, 0), local(2024, 4, 1)},  // first day of an earlier month, older than 30 days
        {local(2024, 1, 31, 12), local(2024, 1, 1)},
        {local(2023, 12, 31, 23, 59), local(2023, 1, 1)},
        {local(2014, 1, 1, 0), local(2014, 1, 1)},
        {local(2013, 12, 31, 23, 59), LocalCalendar::distantPast},  // eleven years back
    };
    // The label is the case's index, by which the item is found again in its group.
    std::vector<Item> items;
    for (std::size_t i = 0; i < std::size(cases); ++i) items.push_back({std::to_string(i), cases[i].date});

    const auto groups = slicedByTimePeriods(items, &Item::created, reference);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto group = groups.find(cases[i].key);
        ASSERT_NE(group, groups.end()) << "case " << i;
        const bool present = std::any_of(group->second.begin(), group->second.end(),
                                         [&](const Item& item) { return item.label == std::to_string(i); });
        EXPECT_TRUE(present) << "case " << i;
    }
    // Each item was found under its key, so an equal total means none was also filed elsewhere.
    std::size_t total = 0;
    for (const auto& [key, members] : groups) total += members.size();
    EXPECT_EQ(total, items.size());
}

TEST_F(SlicedByTimePeriodsTest, ItemsKeepTheirOrderWithinAGroup) {
    const Date reference = local(2024, 5, 15, 12);
    // The hours run 11, 1, 9, so sorting by date or by label would show.
    const std::vector<Item> items{{"c", local(2024, 5, 15, 11)},
                                  {"a", local(2024, 5, 15, 1)},
                                  {"b", local(2024, 5, 15, 9)},
                                  {"old", local(2020, 3, 1)}};
    const auto groups = slicedByTimePeriods(
        items, [](const Item& item) { return item.created; }, reference);
    ASSERT_EQ(groups.size(), 2u);
    const auto& today = groups.at(local(2024, 5, 15));
    ASSERT_EQ(today.size(), 3u);
    EXPECT_EQ(today[0].label, "c");
    EXPECT_EQ(today[1].label, "a");
    EXPECT_EQ(today[2].label, "b");
    EXPECT_EQ(groups.at(local(2020, 1, 1)).front().label, "old");
}
