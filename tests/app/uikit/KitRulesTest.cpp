// The kit's rules that need no toolkit: the toast catalogue's texts and
// icons, the tooltip placement table, edge pinning and the 24-hour clock.
#include <gtest/gtest.h>

#include "app/model/uikit/ClockFormat.h"
#include "app/model/uikit/EdgePinning.h"
#include "app/model/uikit/Toast.h"
#include "app/model/uikit/TooltipPlacement.h"

namespace sorven {
namespace {

// Titles are compared as whole strings, so spacing, quotes and digit grouping are part of the
// rule: an empty second name still leaves the separator, as in "Studio Phone / ", and 10198 is
// written 10,198.
TEST(Toast, EveryCaseHasItsTitleAndIcon) {
    using Source = ScreenCaptureSessionInputType;
    struct Case {
        Toast toast;
        std::string title;
        // nullopt means the toast carries no icon at all; an empty string would not compare equal
        // to it. The recording toasts are the ones without an icon.
        std::optional<std::string> icon;
    };
    // The unavailable-source rows cover three edges. A window is named by "Notes", not by
    // "Editor"; display 4294967295, the largest 32-bit unsigned value, must not turn negative; and
    // a source of none gives an empty title but keeps the icon.
    const Case cases[] = {
        {Toast::sorvenCamera("Studio Phone", "Wide"), "Studio Phone / Wide", "Icon-Toast-Camera"},
        {Toast::sorvenCamera("Studio Phone", ""), "Studio Phone / ", "Icon-Toast-Camera"},
        {Toast::guides(true), "Guides on", "Icon-Toast-Grid"},
        {Toast::guides(false), "Guides off", "Icon-Toast-Grid"},
        {Toast::externalCamera("Desk Cam"), "Desk Cam", "Icon-Toast-Camera"},
        {Toast::userLoggedIn("Ada"), "Logged in as \"Ada\"", "Icon-Toast-User"},
        {Toast::blur(true), "Blur on", "Icon-Canvas-Blur"},
        {Toast::blur(false), "Blur off", "Icon-Canvas-No-Blur"},
        {Toast::watermark(false), "Watermark off", "Icon-Toast-Image"},
        {Toast::floatingMode(true), "Floating mode on", "Icon-Toast-Floating"},
        {Toast::sceneDeleted("Intro"), "\"Intro\" deleted", "Icon-Toast-Delete"},
        {Toast::sceneChanged("Intro"), "Switched to \"Intro\"", "Icon-Toast-View"},
        {Toast::screenOverlaySourceNotAvailable(Source::display(2)), "Display 2 is not available",
         "Icon-Canvas-No-Screen"},
        {Toast::screenOverlaySourceNotAvailable(Source::window(7, "Notes", "Editor", Rect::make(0, 0, 10, 10))),
         "Window Notes is not available", "Icon-Canvas-No-Screen"},
        {Toast::screenOverlaySourceNotAvailable(Source::display(4294967295u)), "Display 4294967295 is not available",
         "Icon-Canvas-No-Screen"},
        {Toast::screenOverlaySourceNotAvailable(Source::none()), "", "Icon-Canvas-No-Screen"},
        {Toast::userLoggedOut(), "User logged out", "Icon-Toast-User"},
        {Toast::recordingStarted(), "Recording started", std::nullopt},
        {Toast::recordingStopped(), "Recording ended", std::nullopt},
        {Toast::recordingFailed(), "Recording failed", std::nullopt},
        {Toast::recordingLostPictures(120, 3000),
         "The recording lost 120 of 3,000 pictures: the computer was too busy.", std::nullopt},
        {Toast::recordingLostPictures(10198, 10836),
         "The recording lost 10,198 of 10,836 pictures: the computer was too busy.", std::nullopt},
        {Toast::recordingLostPictures(1234567, 1234567),
         "The recording lost 1,234,567 of 1,234,567 pictures: the computer was too busy.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.toast.title(), c.title);
        EXPECT_EQ(c.toast.imageName(), c.icon);
    }
}

// Top and bottom centre the bubble across the anchor: x = 100 + (40 - 60) / 2 = 90. Left and right
// centre it along the anchor's height: y = 200 + (20 - 30) / 2 = 195. The distance moves it only
// along the other axis, so top gives y = 200 - 5 - 30 = 165.
TEST(TooltipPlacement, EachSideCentresTheBubbleAtItsDistanceAndUnknownIsBottom) {
    // Anchor 40 x 20 at (100, 200); bubble 60 x 30; distance 5. Y grows down.
    const Rect anchor = Rect::make(100, 200, 40, 20);
    const Size<double> bubble{60, 30};
    struct Case {
        const char* position;
        Point origin;
    };
    const Case cases[] = {
        {"top", {90, 165}},     // bottom edge 5 above the anchor's top
        {"bottom", {90, 225}},  // top edge 5 below the anchor's bottom
        {"left", {35, 195}},    // right edge 5 left of the anchor
        {"right", {145, 195}},  // left edge 5 right of the anchor
        {"middle", {90, 225}},  // unknown: bottom
        {"", {90, 225}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The text goes through tooltipPosition first, so the last two rows check its fallback for
        // unknown and empty names together with the geometry.
        EXPECT_EQ(tooltipOrigin(tooltipPosition(c.position), anchor, bubble, 5), c.origin);
    }
    // Distance 0 touches the anchor's edge; a negative one overlaps it.
    EXPECT_EQ(tooltipOrigin(TooltipPosition::top, anchor, bubble, 0).y, 170);
    // The anchor's right edge is at 100 + 40 = 140, and a distance of -10 brings the bubble back
    // to 130.
    EXPECT_EQ(tooltipOrigin(TooltipPosition::right, anchor, bubble, -10).x, 130);
}

// Placement either moves the bubble to the opposite side or slides it along the window, and the
// tip offset then makes up for the slide so that it still points at the anchor's centre.
TEST(TooltipPlacement, ABubbleStaysWholeInsideTheWindowAndItsTipOnTheAnchor) {
    // A 400 x 300 window; bubble 120 x 40; the tip kept 10 from the
    // bubble's ends.
    const Rect window = Rect::make(0, 0, 400, 300);
    const Size<double> bubble{120, 40};
    struct Case {
        const char* what;
        TooltipPosition asked;
        Rect anchor;
        double distance;
        // The expected origin is the bubble's top left corner. The tip offset runs from the
        // bubble's left end when it sits above or below the anchor, and from its top end when it
        // sits beside it.
        TooltipPlacement placed;
    };
    // Sliding: the anchor at 370 has its centre at 385, so the bubble would start at 325 and end
    // at 445; it moves to 280 and the tip to 385 - 280 = 105. Switching sides: above the anchor at
    // y 10 the bubble would start at -35, so it goes below, at 10 + 20 + 5 = 35. In the corner the
    // centre is at 2, and the tip is held at 10. In the last row the bubble starts at 120 - 206 =
    // -86 and slides to 0, although the left side, at 106, would have fitted.
    const Case cases[] = {
        {"room where asked",
         TooltipPosition::top,
         Rect::make(180, 150, 40, 20),
         5,
         {TooltipPosition::top, {140, 105}, 60}},
        {"at the left edge: slid right",
         TooltipPosition::top,
         Rect::make(2, 150, 40, 20),
         5,
         {TooltipPosition::top, {0, 105}, 22}},
        {"at the right edge: slid left",
         TooltipPosition::bottom,
         Rect::make(370, 150, 30, 20),
         5,
         {TooltipPosition::bottom, {280, 175}, 105}},
        {"at the top: below instead",
         TooltipPosition::top,
         Rect::make(180, 10, 40, 20),
         5,
         {TooltipPosition::bottom, {140, 35}, 60}},
        {"at the right: on the left instead",
         TooltipPosition::right,
         Rect::make(360, 150, 40, 20),
         5,
         {TooltipPosition::left, {235, 140}, 20}},
        {"in the corner: the tip stays on the body",
         TooltipPosition::top,
         Rect::make(0, 150, 4, 20),
         5,
         {TooltipPosition::top, {0, 105}, 10}},
        {"laid over its anchor: kept on its side, slid in",
         TooltipPosition::right,
         Rect::make(20, 150, 100, 20),
         -206,
         {TooltipPosition::right, {0, 140}, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TooltipPlacement placed = placeTooltip(c.asked, c.anchor, bubble, c.distance, window, 10);
        EXPECT_EQ(placed.side, c.placed.side);
        EXPECT_EQ(placed.origin, c.placed.origin);
        EXPECT_EQ(placed.tipOffset, c.placed.tipOffset);
    }
}

// A pair of opposite edges sets the size along that axis, a single edge only moves the child, and
// with no edge the child keeps its position as well as its size.
TEST(EdgePinning, GivenEdgesPinAndAbsentOnesKeepTheChildsOwnSize) {
    const Size<double> parent{300, 200};
    const Rect child = Rect::make(7, 9, 50, 40);
    struct Case {
        const char* what;
        // The order is top, right, bottom, left. Right and bottom are added to the parent's far
        // edges, so an inset there is negative.
        EdgeOffsets edges;
        Rect frame;
    };
    // With all four edges the width is 300 - 20 - 20 = 260. With right -5 and bottom -6 the child
    // ends at 295 and 194, which puts its origin at 245, 154.
    const Case cases[] = {
        {"inset 20 all round", {20, -20, -20, 20}, Rect::make(20, 20, 260, 160)},
        {"top and left only", {10, std::nullopt, std::nullopt, 15}, Rect::make(15, 10, 50, 40)},
        {"bottom and right only", {std::nullopt, -5, -6, std::nullopt}, Rect::make(245, 154, 50, 40)},
        {"nothing given", {}, child},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pinnedFrame(parent, child, c.edges), c.frame);
    }
    // Centring halves the space left over: (300 - 50) / 2 = 125 and (200 - 40) / 2 = 80.
    EXPECT_EQ(centeredFrame(parent, {50, 40}), Rect::make(125, 80, 50, 40));
}

TEST(ClockFormat, DayPeriodMarkersMeanA12HourClock) {
    struct Case {
        const char* locale;
        bool uses24;
    };
    // The region counts as well as the language: en_US and en_GB differ.
    const Case cases[] = {{"en_US", false}, {"en_GB", true},  {"de_DE", true},
                          {"fr_FR", true},  {"ko_KR", false}, {"zh_TW", false}};  // zh_TW writes its day period as 'B'
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(uses24HourClock(c.locale), c.uses24);
    }
}

}  // namespace
}  // namespace sorven
