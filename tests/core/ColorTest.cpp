/*
 * Builds colours from packed integers, separate components and hex text, and checks them against
 * each other. Text that cannot be read gives black and a message on standard output.
 */
#include "kit/core/Color.h"

#include <gtest/gtest.h>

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
    // Reading stops at the first non-hex character, so "12zz" is 0x12. Longer numbers keep their
    // last six digits: "#11223344" becomes 0x223344, even when the text overflows 64 bits.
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
    // Only one leading # is skipped, so "##00FF00" has no readable digit.
    for (const char* text : {"", "#", "zz", "##00FF00", "#xyz"}) {
        testing::internal::CaptureStdout();
        Color c(std::string_view(text), 0.25);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Scan hex error\n") << text;
        // The requested alpha survives the fallback.
        EXPECT_EQ(c, Color(0.0, 0.0, 0.0, 0.25)) << text;
    }
    EXPECT_EQ(Color::fromHexText("zz", 1), std::nullopt);
}

}  // namespace
}  // namespace sorven
