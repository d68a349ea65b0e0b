/*
 * Checks that the palette file and the built-in colours agree, and that a lookup falls back colour
 * by colour when the file is missing, incomplete or unreadable. The fixture gathers logged
 * warnings while a test runs, so tests judge both the colour returned and how many lines were
 * logged. That count grows through a test, so the order in which palettes are built and queried
 * matters.
 */
#include "app/model/uikit/ColorPalette.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "app/model/uikit/Palette.h"
#include "kit/core/Log.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

class ColorPaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        logged_ = Log::logs().sink([this](const Log::Entry& e) {
            std::lock_guard lock(mutex_);
            if (e.level == Log::Level::warning) warnings_.push_back(e.message);
        });
    }
    // Returns a copy taken under the lock, so callers can read it while the sink goes on adding
    // entries.
    std::vector<std::string> warnings() {
        std::lock_guard lock(mutex_);
        return warnings_;
    }

    test::TempDir dir_;

private:
    std::mutex mutex_;
    std::vector<std::string> warnings_;
    // Declared after the mutex and the list, and so destroyed before them; the sink's callback
    // uses both.
    Cancellable logged_;
};

TEST_F(ColorPaletteTest, ShippedPaletteHasEveryNamedColour) {
    ASSERT_FALSE(ColorPalette::paletteFile().empty()) << "palette.json is not beside the build's binaries";
    ColorPalette shipped(ColorPalette::paletteFile());
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(warnings().empty()) << warnings().front();
    ASSERT_EQ(ColorPalette::builtIn().size(), 13u);
    // The built-in fallback matches what ships, so a lost file changes nothing visible.
    for (const auto& [name, color] : ColorPalette::builtIn()) EXPECT_EQ(shipped.color(name), color) << name;

    const std::pair<const Color&, const char*> named[] = {
        {Palette::background1(), "Background 1"},
        {Palette::background2(), "Background 2"},
        {Palette::brand1(), "Brand 1"},
        {Palette::brand2(), "Brand 2"},
        {Palette::brand3(), "Brand 3"},
        {Palette::destructive(), "Destructive"},
        {Palette::foreground1(), "Foreground 1"},
        {Palette::foreground2(), "Foreground 2"},
        {Palette::hintableButtonBackground(), "Hintable Button Background"},
        {Palette::overlayDark(), "Overlay Dark"},
        {Palette::overlayWhite(), "Overlay White"},
        {Palette::secondaryButtonBackground(), "Secondary Button Background"},
        {Palette::warning(), "Warning"},
    };
    for (const auto& [color, name] : named) EXPECT_EQ(color, shipped.color(name)) << name;
    EXPECT_NE(Palette::brand1(), Palette::brand2());
}

TEST_F(ColorPaletteTest, MissingFileOrEntriesFallBackToBuiltInValues) {
    ColorPalette missing(dir_ / "nowhere.json");
    EXPECT_EQ(missing.color("Warning"), Color(0xF5A524, 1));
    EXPECT_EQ(warnings().size(), 1u);

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // palette reads it.
    std::ofstream(dir_ / "partial.json") << R"({"Brand 1": {"hex": "#102030", "alpha": 0.5},
                                                "Warning": {"hex": "not hex"}})";
    ColorPalette partial(dir_ / "partial.json");
    EXPECT_EQ(partial.color("Brand 1"), Color(0x102030, 0.5));
    EXPECT_EQ(partial.color("Warning"), Color(0xF5A524, 1)) << "an unreadable entry is not black";
    EXPECT_EQ(partial.color("Destructive"), Color(0xE5484D, 1));
    // A name that is not built in either gives opaque black and adds no warning.
    EXPECT_EQ(partial.color("No Such Colour"), Color(0.0, 0.0, 0.0, 1.0));
    // One line from the missing file, then 12 of the 13 colours: all but "Brand 1".
    EXPECT_EQ(warnings().size(), 1u + 12u) << "one line per colour that fell back";

    std::ofstream(dir_ / "broken.json") << "{ not json";
    ColorPalette broken(dir_ / "broken.json");
    EXPECT_EQ(broken.color("Brand 1"), Color(0x5B5BF0, 1));
    // A file that does not parse adds one line as a whole: 13 + 1.
    EXPECT_EQ(warnings().size(), 14u);
}

}  // namespace
}  // namespace sorven
