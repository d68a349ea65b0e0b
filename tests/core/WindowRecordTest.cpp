/*
 * Covers the record built from one entry of the macOS window list, given as JSON with kCGWindow
 * keys. Fields are read independently, so a missing or unsuitable value empties its own field and
 * leaves the others usable. The tests also cover the separate bounds reader, an equality that
 * ignores most fields, and the exact debug text.
 */
#include "kit/core/helpers/WindowRecord.h"

#include <gtest/gtest.h>

using namespace sorven;
using nlohmann::json;

namespace {

// A complete valid entry. Tests that need a variation change or erase single keys in their own
// copy, so each difference in the outcome comes from that one edit.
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

TEST(WindowRecord, ReadsEveryFieldFromItsKey) {
    const WindowRecord window(fullEntry());
    EXPECT_EQ(window.alpha(), 1);
    EXPECT_EQ(window.bounds(), (WindowRecord::Rect{10, 20.5, 800, 600}));
    EXPECT_EQ(window.layer(), 0);
    EXPECT_EQ(window.memoryUsage(), 2176);
    EXPECT_EQ(window.name(), "Notes");
    EXPECT_EQ(window.id(), 4242u);
    EXPECT_EQ(window.ownerName(), "Editor");
    EXPECT_EQ(window.ownerPID(), 777);
    EXPECT_EQ(window.sharingState(), 1);
    EXPECT_EQ(window.storeType(), 1);
}

TEST(WindowRecord, ValuesOfTheWrongKindLeaveTheirFieldEmpty) {
    const WindowRecord onlyNumber(json{{"kCGWindowNumber", 7}});
    EXPECT_EQ(onlyNumber.id(), 7u);
    // Missing bounds are a null rectangle, not an empty optional like the other fields.
    EXPECT_TRUE(onlyNumber.bounds().isNull());
    EXPECT_FALSE(onlyNumber.alpha() || onlyNumber.layer() || onlyNumber.memoryUsage() || onlyNumber.name() ||
                 onlyNumber.ownerName() || onlyNumber.ownerPID() || onlyNumber.sharingState() ||
                 onlyNumber.storeType());

    // Each refused value fails in its own way: 0.5 is not whole, -1 is no valid window number,
    // "12" is text and not a number, and true is not taken as 1. The good owner name among them
    // must still be read.
    const WindowRecord odd(json{{"kCGWindowAlpha", 0.5},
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
    // A null rectangle has to stay distinct from a real one of zero size at the origin.
    EXPECT_NE(odd.bounds(), (WindowRecord::Rect{0, 0, 0, 0}));
    // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold; it has to be refused,
    // since wrapping would turn it into window 0.
    EXPECT_FALSE(WindowRecord(json{{"kCGWindowNumber", 4294967296}}).id());
}

TEST(WindowRecord, BoundsFromTheWindowInfo) {
    EXPECT_EQ(WindowRecord::bounds(fullEntry()), (WindowRecord::Rect{10, 20.5, 800, 600}));
    EXPECT_FALSE(WindowRecord::bounds(json{{"kCGWindowNumber", 1}}));
    // The rectangle is all or nothing: with Height missing, the three values that are present are
    // not used.
    EXPECT_FALSE(WindowRecord::bounds(json{{"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 3}}}}));
    EXPECT_FALSE(WindowRecord::bounds(json{{"kCGWindowBounds", json::array({1, 2, 3, 4})}}));
}

TEST(WindowRecord, EqualityLooksAtNumberNameAndOwnerOnly) {
    json moved = fullEntry();
    // Position, layer and process id change while number, name and owner name stay, so a window
    // that was moved or raised still compares equal.
    moved["kCGWindowBounds"]["X"] = 300;
    moved["kCGWindowLayer"] = 5;
    moved["kCGWindowOwnerPID"] = 1;
    EXPECT_EQ(WindowRecord(fullEntry()), WindowRecord(moved));

    json renamed = fullEntry();
    renamed["kCGWindowName"] = "Notes 2";
    EXPECT_NE(WindowRecord(fullEntry()), WindowRecord(renamed));

    json unnamed = fullEntry();
    unnamed.erase("kCGWindowName");
    // A missing name differs from a present one, but two missing names match, as the next check
    // shows.
    EXPECT_NE(WindowRecord(fullEntry()), WindowRecord(unnamed));
    EXPECT_EQ(WindowRecord(unnamed), WindowRecord(unnamed));
}

TEST(WindowRecord, DebugDescriptionListsEveryField) {
    // The comparison is exact, so the indentation, the column padding and the leading line break
    // all count. Empty fields print as nil, while null bounds print as an infinite origin with
    // zero size.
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
    const WindowRecord window(json{
        {"kCGWindowLayer", 2}, {"kCGWindowName", "Terminal"}, {"kCGWindowNumber", 31}, {"kCGWindowOwnerPID", 501}});
    EXPECT_EQ(window.debugDescription(), expected);

    // Builds the record from ready fields without any JSON. Whole coordinates must still show one
    // decimal, so 1920 prints as 1920.0.
    WindowRecord::Fields fields;
    fields.bounds = {0, 12.5, 1920, 1080};
    EXPECT_NE(WindowRecord(fields).debugDescription().find(": (0.0, 12.5, 1920.0, 1080.0)\n"), std::string::npos);
}
