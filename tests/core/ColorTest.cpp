#include "kit/core/Color.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "kit/core/ColorPalette.h"
#include "kit/core/Log.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

TEST(ColorTest, FromAnInteger) {
    Color c(0xFF8000, 1.0);
    EXPECT_EQ(c.red, 1.0);
    EXPECT_EQ(c.green, 128.0 / 255);
    EXPECT_EQ(c.blue, 0.0);
    EXPECT_EQ(c.alpha, 1.0);
    EXPECT_EQ(Color(0x7A00FF8000, 0.3), Color(0xFF8000, 0.3)) << "higher bits are ignored";
    EXPECT_EQ(Color(255, 128, 0, 0.3), Color(0xFF8000, 0.3));
}

TEST(ColorTest, FromHexText) {
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"#00FF00", 0x00FF00},  {"00FF00", 0x00FF00}, {"00ff00", 0x00FF00}, {"#11223344", 0x223344},
        {"0x00FF00", 0x00FF00}, {"  ABC", 0x000ABC},  {"12zz", 0x12},       {"#FFFFFFFFFFFFFFFFFF123456", 0x123456},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Color(std::string_view(c.text), 0.5), Color(c.expected, 0.5)) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.text;
    }
}

TEST(ColorTest, UnreadableHexTextGivesBlackAndSaysSo) {
    for (const char* text : {"", "#", "zz", "##00FF00", "#xyz"}) {
        testing::internal::CaptureStdout();
        Color c(std::string_view(text), 0.25);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Scan hex error\n") << text;
        EXPECT_EQ(c, Color(0.0, 0.0, 0.0, 0.25)) << text;
    }
    EXPECT_EQ(Color::fromHexText("zz", 1), std::nullopt);
}

class ColorPaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        logged_ = Log::logs().sink([this](const Log::Entry& e) {
            std::lock_guard lock(mutex_);
            if (e.level == Log::Level::warning) warnings_.push_back(e.message);
        });
    }
    std::vector<std::string> warnings() {
        std::lock_guard lock(mutex_);
        return warnings_;
    }

    test::TempDir dir_;

private:
    std::mutex mutex_;
    std::vector<std::string> warnings_;
    Cancellable logged_;
};

TEST_F(ColorPaletteTest, ShippedPaletteHasEveryNamedColour) {
    ASSERT_FALSE(ColorPalette::paletteFile().empty()) << "palette.json is not beside the build's binaries";
    ColorPalette shipped(ColorPalette::paletteFile());
    EXPECT_TRUE(warnings().empty()) << warnings().front();
    ASSERT_EQ(ColorPalette::builtIn().size(), 13u);
    // The built-in fallback matches what ships, so a lost file changes nothing visible.
    for (const auto& [name, color] : ColorPalette::builtIn()) EXPECT_EQ(shipped.color(name), color) << name;

    const std::pair<const Color&, const char*> named[] = {
        {Color::background1(), "Background 1"},
        {Color::background2(), "Background 2"},
        {Color::brand1(), "Brand 1"},
        {Color::brand2(), "Brand 2"},
        {Color::brand3(), "Brand 3"},
        {Color::destructive(), "Destructive"},
        {Color::foreground1(), "Foreground 1"},
        {Color::foreground2(), "Foreground 2"},
        {Color::hintableButtonBackground(), "Hintable Button Background"},
        {Color::overlayDark(), "Overlay Dark"},
        {Color::overlayWhite(), "Overlay White"},
        {Color::secondaryButtonBackground(), "Secondary Button Background"},
        {Color::warning(), "Warning"},
    };
    for (const auto& [color, name] : named) EXPECT_EQ(color, shipped.color(name)) << name;
    EXPECT_NE(Color::brand1(), Color::brand2());
}

TEST_F(ColorPaletteTest, MissingFileOrEntriesFallBackToBuiltInValues) {
    ColorPalette missing(dir_ / "nowhere.json");
    EXPECT_EQ(missing.color("Warning"), Color(0xF5A524, 1));
    EXPECT_EQ(warnings().size(), 1u);

    std::ofstream(dir_ / "partial.json") << R"({"Brand 1": {"hex": "#102030", "alpha": 0.5},
                                                "Warning": {"hex": "not hex"}})";
    ColorPalette partial(dir_ / "partial.json");
    EXPECT_EQ(partial.color("Brand 1"), Color(0x102030, 0.5));
    EXPECT_EQ(partial.color("Warning"), Color(0xF5A524, 1)) << "an unreadable entry is not black";
    EXPECT_EQ(partial.color("Destructive"), Color(0xE5484D, 1));
    EXPECT_EQ(partial.color("No Such Colour"), Color(0.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(warnings().size(), 1u + 12u) << "one line per colour that fell back";

    std::ofstream(dir_ / "broken.json") << "{ not json";
    ColorPalette broken(dir_ / "broken.json");
    EXPECT_EQ(broken.color("Brand 1"), Color(0x5B5BF0, 1));
    EXPECT_EQ(warnings().size(), 14u);
}

}  // namespace
}  // namespace sorven
