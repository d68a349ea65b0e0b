// The canvas controls' rules without a toolkit: the option names and titles,
// the fonts offered, the value texts and the auto-collapse on a virtual
// clock.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/model/canvas/AutoCollapse.h"
#include "app/model/canvas/CanvasMenus.h"
#include "app/model/canvas/ExpandableButtonType.h"
#include "app/model/canvas/SliderLabelFormatter.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using T = ExpandableButtonType;

TEST(ExpandableButtonTypeTest, EveryNameReadsBackAndOnlyExactNamesAreOptions) {
    ASSERT_EQ(allExpandableButtonTypes().size(), 25u);
    std::set<std::string_view> names;
    for (T type : allExpandableButtonTypes()) {
        const std::string_view raw = rawValue(type);
        names.insert(raw);
        EXPECT_EQ(expandableButtonType(raw), type) << raw;
        EXPECT_FALSE(titleAndImage(type).title.empty()) << raw;
        EXPECT_TRUE(titleAndImage(type).imageName.starts_with("Icon-")) << raw;
    }
    EXPECT_EQ(names.size(), 25u);
    for (const char* other : {"", "TextBold", "textbold", "textBold ", "autoFraming", "orderNone\n"})
        EXPECT_EQ(expandableButtonType(other), std::nullopt) << '"' << other << '"';
}

TEST(ExpandableButtonTypeTest, TitlesAndIconsFollowTheCatalogue) {
    struct Row {
        T type;
        std::string_view raw, title, image;
    };
    for (const Row& row : {
             Row{T::imageReplace, "imageReplace", "Replace", "Icon-Image-Replace"},
             Row{T::textSize, "textSize", "Medium", "Icon-Text-Size"},
             Row{T::autoFramingSpeedMedium, "autoFramingSpeedMedium", "Medium", "Icon-AutoFraming-Medium"},
             Row{T::orderNone, "orderNone", "Front / Back", "Icon-No-Order"},
             Row{T::textFontSignPainterHouseScript, "textFontSignPainterHouseScript", "SignPainter HouseScript",
                 "Icon-Text-Font-SignPainterHouseScriptSemibold"},
             Row{T::orderBack, "orderBack", "Send to back", "Icon-Order-Back"},
         }) {
        EXPECT_EQ(rawValue(row.type), row.raw);
        EXPECT_EQ(titleAndImage(row.type).title, row.title);
        EXPECT_EQ(titleAndImage(row.type).imageName, row.image);
    }
}

TEST(ExpandableButtonTypeTest, AvailableFontsAreLedByTheSystemFontInTheOrderOfPreference) {
    const std::vector<T> others{T::textFontGeorgia, T::textFontRockwell, T::textFontFutura,
                                T::textFontAvenirNextCondensed, T::textFontSignPainterHouseScript};
    std::vector<T> all{T::textFontSFPro};
    all.insert(all.end(), others.begin(), others.end());

    EXPECT_EQ(availableFonts([](const std::string&) { return false; }), std::vector<T>{T::textFontSFPro});
    EXPECT_EQ(availableFonts([](const std::string&) { return true; }), all);
    EXPECT_EQ(availableFonts([](const std::string& face) { return face != "SFPro-Bold_123"; }), all);
    EXPECT_EQ(availableFonts([](const std::string& face) { return face == "Futura-Bold"; }),
              (std::vector<T>{T::textFontSFPro, T::textFontFutura}));
    // The faces asked for are the bold PostScript names, in order.
    std::vector<std::string> asked;
    (void)availableFonts([&](const std::string& face) {
        asked.push_back(face);
        return false;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"SFPro-Bold_123", "Georgia-Bold", "Rockwell-Bold", "Futura-Bold",
                                               "AvenirNextCondensed-Bold", "SignPainter-HouseScriptSemibold"}));

    // This system's fonts: whatever is installed, never a substitute twice.
    const auto installed = availableFonts();
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.front(), T::textFontSFPro);
    EXPECT_EQ(std::set<T>(installed.begin(), installed.end()).size(), installed.size());
}

TEST(SliderLabelFormatterTest, WritesPercentScaleAndCustomTexts) {
    struct Row {
        SliderLabelFormatter formatter;
        double value;
        std::string text;
    };
    const auto degrees = SliderLabelFormatter::custom([](double v) { return std::to_string(int(v)) + "°"; });
    for (const Row& row : {
             Row{SliderLabelFormatter::percent(), 37.9, "37%"},
             Row{SliderLabelFormatter::percent(), 100, "100%"},
             Row{SliderLabelFormatter::percent(), 0.99, "0%"},
             Row{SliderLabelFormatter::percent(), -3.7, "-3%"},
             Row{SliderLabelFormatter::percent(), std::nan(""), "0%"},
             Row{SliderLabelFormatter::percent(), 1e300, "0%"},
             Row{SliderLabelFormatter::scale(), 1.3, "1.3x"},
             Row{SliderLabelFormatter::scale(), 1, "1.0x"},
             Row{SliderLabelFormatter::scale(), 2.96, "3.0x"},
             Row{degrees, 45.5, "45°"},
         }) {
        EXPECT_EQ(row.formatter.text(row.value), row.text) << row.value;
    }
}

TEST(AutoCollapseTest, OnlyTheLatestRequestClosesAndOnlyAfterTwoSeconds) {
    VirtualExecutor clock;
    int first = 0, second = 0;
    AutoCollapse collapse(clock);
    collapse.schedule([&] { ++first; });
    clock.advance(1999ms);
    EXPECT_EQ(first, 0);
    clock.advance(1ms);
    EXPECT_EQ(first, 1);

    // A second request calls off the first: the first's time passes quietly.
    collapse.schedule([&] { ++first; });
    clock.advance(1s);
    collapse.schedule([&] { ++second; });
    clock.advance(1s);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    clock.advance(1s);
    EXPECT_EQ(second, 1);

    collapse.schedule([&] { ++second; });
    collapse.cancel();
    clock.advance(5s);
    EXPECT_EQ(second, 1);

    {
        AutoCollapse gone(clock);
        gone.schedule([&] { ++second; });
    }
    clock.advance(5s);
    EXPECT_EQ(second, 1);
}

// The second menu goes below the first only where the canvas shows it
// whole; on a low canvas (a 720-pixel screen, the band open) it goes beside
// the first, so its lowest control is not cut off under the scenes strip.
TEST(CanvasMenus, TheSecondMenuGoesBesideTheFirstWhereTheCanvasIsTooLowForBoth) {
    const double inset = 16;
    const Size<double> first{56, 236}, second{56, 290};
    const CanvasMenus::Corner top = CanvasMenus::firstMenu(inset);
    EXPECT_EQ(top, (CanvasMenus::Corner{64, 20}));
    // Tall: below the first, the whole of it on the canvas.
    const double below = 64 + 236 + 16;
    EXPECT_EQ(CanvasMenus::secondMenu(700, first, second, inset), (CanvasMenus::Corner{below, 20}));
    EXPECT_EQ(CanvasMenus::secondMenu(below + 290 + 16, first, second, inset), (CanvasMenus::Corner{below, 20}));
    // One pixel lower: beside it, at the same top.
    EXPECT_EQ(CanvasMenus::secondMenu(below + 290 + 15, first, second, inset), (CanvasMenus::Corner{64, 20 + 56 + 16}));
    EXPECT_EQ(CanvasMenus::secondMenu(380, first, second, inset), (CanvasMenus::Corner{64, 92}));
}

}  // namespace
}  // namespace sorven
