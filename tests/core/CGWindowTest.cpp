/*
 * Reads window descriptions, given as JSON objects with kCGWindow keys, into CGWindow values. The
 * tests start from one complete entry, or a small one of their own, and check which values are
 * accepted, how missing ones show up, what equality compares and the exact debug text. A field
 * that is missing or of the wrong kind stays empty without spoiling the others.
 */
#include "kit/core/helpers/CGWindow.h"

#include <gtest/gtest.h>

using namespace sorven;
using nlohmann::json;

namespace {

// Every key holds a valid value here; tests that need a variation change their own copy. Y is
// fractional while the other numbers are whole, so bounds must accept both kinds.
json fullEntry() {
    return json{{"kCGWindowAlpha", 1},
                {"kCGWindowBounds", {{"X", 10}, {"Y", 20.5}, {"Width", 800}, {"Height", 600}}},
                {"kCGWindowLayer", 0},
                {"kCGWindowMemoryUsage", 2176},
                {"kCGWindowName", "Notes"},
                {"kCGWindowNumber", 4242},
                {"kCGWindowOwnerName", "Editor"},
                {"kCGWindowOwnerPID", 777},
                {"kCGWindowSharingState", 1},
                {"kCGWindowStoreType", 1}};
}

}  // namespace

TEST(CGWindow, ReadsEveryFieldFromItsKey) {
    const CGWindow window(fullEntry());
    EXPECT_EQ(window.alpha(), 1);
    EXPECT_EQ(window.bounds(), (CGWindow::Rect{10, 20.5, 800, 600}));
    EXPECT_EQ(window.layer(), 0);
    EXPECT_EQ(window.memoryUsage(), 2176);
    EXPECT_EQ(window.name(), "Notes");
    EXPECT_EQ(window.id(), 4242u);
    EXPECT_EQ(window.ownerName(), "Editor");
    EXPECT_EQ(window.ownerPID(), 777);
    EXPECT_EQ(window.sharingState(), 1);
    EXPECT_EQ(window.storeType(), 1);
}

TEST(CGWindow, ValuesOfTheWrongKindLeaveTheirFieldEmpty) {
    const CGWindow onlyNumber(json{{"kCGWindowNumber", 7}});
    EXPECT_EQ(onlyNumber.id(), 7u);
    EXPECT_TRUE(onlyNumber.bounds().isNull());
    // One filled field would make the whole chain true, so this proves that all of them are empty.
    EXPECT_FALSE(onlyNumber.alpha() || onlyNumber.layer() || onlyNumber.memoryUsage() || onlyNumber.name() ||
                 onlyNumber.ownerName() || onlyNumber.ownerPID() || onlyNumber.sharingState() ||
                 onlyNumber.storeType());

    // Each value misses its field in another way: 0.5 is not whole, -1 does not fit an unsigned
    // number, the text "12" is not parsed as a number, and true does not count as 1. Layer and
    // owner name are valid and must survive beside them.
    const CGWindow odd(json{{"kCGWindowAlpha", 0.5},
                            {"kCGWindowLayer", 3.0},
                            {"kCGWindowName", 12},
                            {"kCGWindowNumber", -1},
                            {"kCGWindowOwnerName", "Shell"},
                            {"kCGWindowOwnerPID", "12"},
                            {"kCGWindowStoreType", true},
                            {"kCGWindowBounds", "0 0 10 10"}});
    EXPECT_FALSE(odd.alpha());
    EXPECT_EQ(odd.layer(), 3);  // a whole number stored as a float converts
    EXPECT_FALSE(odd.name());
    EXPECT_FALSE(odd.id());
    EXPECT_EQ(odd.ownerName(), "Shell");
    EXPECT_FALSE(odd.ownerPID());
    EXPECT_FALSE(odd.storeType());
    EXPECT_TRUE(odd.bounds().isNull());
    // Null bounds are a state of their own, distinct from an empty rectangle at the origin.
    EXPECT_NE(odd.bounds(), (CGWindow::Rect{0, 0, 0, 0}));
    // 4294967296 is 2^32, one more than 32 unsigned bits hold; cut to 32 bits it would pass as
    // window 0.
    EXPECT_FALSE(CGWindow(json{{"kCGWindowNumber", 4294967296}}).id());
}

// The static function returns an empty optional on failure, where a constructed window holds null
// bounds instead. A rectangle lacking one side, here Height, is refused as a whole, and so is an
// array of four numbers.
TEST(CGWindow, BoundsFromTheWindowInfo) {
    EXPECT_EQ(CGWindow::bounds(fullEntry()), (CGWindow::Rect{10, 20.5, 800, 600}));
    EXPECT_FALSE(CGWindow::bounds(json{{"kCGWindowNumber", 1}}));
    EXPECT_FALSE(CGWindow::bounds(json{{"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 3}}}}));
    EXPECT_FALSE(CGWindow::bounds(json{{"kCGWindowBounds", json::array({1, 2, 3, 4})}}));
}

TEST(CGWindow, EqualityLooksAtNumberNameAndOwnerOnly) {
    json moved = fullEntry();
    moved["kCGWindowBounds"]["X"] = 300;
    moved["kCGWindowLayer"] = 5;
    moved["kCGWindowOwnerPID"] = 1;
    EXPECT_EQ(CGWindow(fullEntry()), CGWindow(moved));

    json renamed = fullEntry();
    renamed["kCGWindowName"] = "Notes 2";
    EXPECT_NE(CGWindow(fullEntry()), CGWindow(renamed));

    json unnamed = fullEntry();
    // A missing name differs from "Notes", yet two windows that both lack a name are equal.
    unnamed.erase("kCGWindowName");
    EXPECT_NE(CGWindow(fullEntry()), CGWindow(unnamed));
    EXPECT_EQ(CGWindow(unnamed), CGWindow(unnamed));
}

// The text is compared whole, so spacing and field order count too. Empty fields print as nil, but
// missing bounds print as the null rectangle, with an infinite origin and zero size.
TEST(CGWindow, DebugDescriptionListsEveryField) {
    const std::string expected =
        "\n"
        "        ==============================================\n"
        "        CGWindow\n"
        "        ----------------------------------------------\n"
        "        alpha          (kCGWindowAlpha)         : nil\n"
        "        bounds         (kCGWindowBounds)        : (inf, inf, 0.0, 0.0)\n"
        "        layer          (kCGWindowLayer)         : 2\n"
        "        memoryUsage    (kCGWindowMemoryUsage)   : nil\n"
        "        name           (kCGWindowName)          : Terminal\n"
        "        number         (kCGWindowNumber)        : 31\n"
        "        ownerName      (kCGWindowOwnerName)     : nil\n"
        "        ownerPID       (kCGWindowOwnerPID)      : 501\n"
        "        sharingState   (kCGWindowSharingState)  : nil\n"
        "        storeType      (kCGWindowStoreType)     : nil\n";
    const CGWindow window(json{
        {"kCGWindowLayer", 2}, {"kCGWindowName", "Terminal"}, {"kCGWindowNumber", 31}, {"kCGWindowOwnerPID", 501}});
    EXPECT_EQ(window.debugDescription(), expected);

    CGWindow::Fields fields;
    fields.bounds = {0, 12.5, 1920, 1080};
    // Whole coordinates keep one decimal, so 0 prints as 0.0.
    EXPECT_NE(CGWindow(fields).debugDescription().find(": (0.0, 12.5, 1920.0, 1080.0)\n"), std::string::npos);
}
