// Text layers drawn with Pango: size, placement, colour and face checked by
// measure (bounding boxes, dominant colour), not against golden bitmaps.
#include <gtest/gtest.h>

#include <cstring>

#include "ImagePicture.h"
#include "kit/scenes/render/FontResolver.h"
#include "kit/scenes/render/OverlayRendering.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using test::dominantOpaqueColour;
using test::inkBox;

// The drawings log refusals; logging needs the build constants.
[[maybe_unused]] const bool textDrawingConfigured = (test::configureConstantsForTests(), true);

// Fills just the three fields without which nothing is drawn, leaving face, style and position at
// their defaults for the tests to change.
OverlayText::Content text(std::string value, double size = 40, std::int64_t colour = 0xFF0000) {
    OverlayText::Content content;
    content.text = std::move(value);
    content.fontSize = size;
    content.textColor = colour;
    return content;
}

// Compares row by row over width * 4 bytes, so padding and differing strides do not count. The
// size check comes first because it keeps the row reads inside both images.
bool samePixels(const Image& a, const Image& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.pixels() + y * a.bytesPerRow(), b.pixels() + y * b.bytesPerRow(), a.width() * 4) != 0)
            return false;
    return true;
}

// Each case spoils one property of a layer that otherwise draws: a missing value, a size of zero,
// or a value too large for the text, font size or pixel limits.
TEST(OverlayTextDrawingTest, NothingIsDrawnWithoutTextSizeOrColour) {
    struct Case {
        const char* name;
        void (*strip)(OverlayText::Content&);
    } cases[] = {
        {"text", [](OverlayText::Content& c) { c.text.reset(); }},
        {"font size", [](OverlayText::Content& c) { c.fontSize.reset(); }},
        {"colour", [](OverlayText::Content& c) { c.textColor.reset(); }},
        {"zero size", [](OverlayText::Content& c) { c.fontSize = 0.0; }},
        {"endless size", [](OverlayText::Content& c) { c.fontSize = 1e300; }},
        {"endless text", [](OverlayText::Content& c) { c.text = std::string(maxOverlayTextBytes + 1, 'a'); }},
        {"drawing beyond the pixel limit", [](OverlayText::Content& c) { c.fontSize = 5000.0; }},
    };
    // Proves that the untouched content draws, so each refusal below is due to its own change.
    ASSERT_TRUE(renderToImage(text("Hello")));
    for (const auto& c : cases) {
        auto content = text("Hello");
        c.strip(content);
        EXPECT_FALSE(renderToImage(content)) << c.name;
    }
}

TEST(OverlayTextDrawingTest, ColourComesFromTheLowTwentyFourBits) {
    auto red = renderToImage(text("Red", 48, 0xFF0000));
    // Bits above the low 24 are ignored: this value and the -65536 below both end in FF0000, so
    // both must draw the same red.
    auto highBits = renderToImage(text("Red", 48, 0x7A5B00FF0000LL));
    auto negative = renderToImage(text("Red", 48, -65536));  // ...FFFF0000
    auto blue = renderToImage(text("Red", 48, 0x0000FF));
    ASSERT_TRUE(red && highBits && negative && blue);
    EXPECT_EQ(dominantOpaqueColour(*red), 0xFF0000u);
    EXPECT_TRUE(samePixels(*red, *highBits));
    EXPECT_TRUE(samePixels(*red, *negative));
    EXPECT_EQ(dominantOpaqueColour(*blue), 0x0000FFu);
    // Anti-aliased edges stay red: premultiplied, never another hue.
    for (int y = 0; y < red->height(); ++y)
        for (int x = 0; x < red->width(); ++x) {
            // Pure red premultiplied by coverage has red equal to alpha, such as 128, 0, 0, 128 on
            // a half-covered edge. Straight colour would keep red at 255 there.
            const auto p = red->pixel(x, y);
            EXPECT_EQ(p[0], p[3]);
            EXPECT_EQ(p[1] | p[2], 0) << x << "," << y;
        }
}

TEST(OverlayTextDrawingTest, LinesAreStackedAndEachIsCentredInTheWidest) {
    auto one = renderToImage(text("Wide first line", 40));
    auto two = renderToImage(text("Wide first line\nab", 40));
    ASSERT_TRUE(one && two);
    // The widest line alone sets the width, so adding the shorter line changes only the height, to
    // about twice one line.
    EXPECT_EQ(two->width(), one->width());
    EXPECT_NEAR(two->height(), 2 * one->height(), 2);
    // No padding: ink reaches near both sides of the widest line.
    const auto wide = inkBox(*two, 0, one->height());
    // The height of the one-line drawing is where the second line starts, so the two ink boxes
    // measure one line each.
    const auto narrow = inkBox(*two, one->height(), two->height());
    ASSERT_TRUE(wide && narrow);
    EXPECT_LE(wide->left, 5);
    EXPECT_GE(wide->right, two->width() - 6);
    // Confirms that the lower band holds the short line and nothing of the long one, before its
    // centre is compared with the middle of the picture.
    EXPECT_LT(narrow->width(), wide->width() / 3);
    EXPECT_NEAR(narrow->centreX(), two->width() / 2.0, 4);
    EXPECT_NEAR(wide->centreX(), two->width() / 2.0, 4);
}

TEST(OverlayTextDrawingTest, OnePointIsOnePixel) {
    auto small = renderToImage(text("Size", 20));
    auto large = renderToImage(text("Size", 80));
    ASSERT_TRUE(small && large);
    // Font sizes 20 and 80 should give heights in the ratio 4; the margin absorbs rounding to
    // whole pixels, which weighs more on the small drawing.
    EXPECT_NEAR(static_cast<double>(large->height()) / small->height(), 4.0, 0.3);
    EXPECT_GE(small->height(), 20);
    EXPECT_LE(small->height(), 30);  // the line's height: size plus leading
}

// The arguments are name, bold and italic. An installed name decides alone; otherwise bold comes
// before italic, and the styles are not combined.
TEST(OverlayTextDrawingTest, FaceRules) {
    // A missing name with bold and italic: bold, not italic.
    const auto missing = FontResolver::resolve(std::string("No Such Font Family 42"), true, true);
    EXPECT_EQ(missing.rule, ResolvedFont::Rule::bold);
    EXPECT_TRUE(missing.isBold());
    EXPECT_FALSE(missing.isSlanted());
    // With the name unknown, the family falls back to that of the system face.
    EXPECT_EQ(missing.family, FontResolver::systemFace(false, false).family);

    // An installed family wins over bold, in its regular face.
    const auto serif = FontResolver::resolve(std::string("DejaVu Serif"), true, false);
    EXPECT_EQ(serif.rule, ResolvedFont::Rule::named);
    EXPECT_EQ(serif.family, "DejaVu Serif");
    // Bold was asked for, yet the named family keeps its regular face: the flag has no effect once
    // a name is found.
    EXPECT_FALSE(serif.isBold());
    // A PostScript name names one face exactly.
    const auto postscript = FontResolver::resolve(std::string("DejaVuSans-Bold"), false, true);
    EXPECT_EQ(postscript.rule, ResolvedFont::Rule::named);
    EXPECT_EQ(postscript.family, "DejaVu Sans");
    // The weight comes from the name itself, since bold was not asked for, and the italic flag is
    // ignored in the same way.
    EXPECT_TRUE(postscript.isBold());
    EXPECT_FALSE(postscript.isSlanted());
    // fontconfig's substitute for an unknown name is not "that font".
    EXPECT_FALSE(FontResolver::installedFace("Helvetica Nonexistent"));

    const auto italic = FontResolver::resolve(std::nullopt, false, true);
    EXPECT_EQ(italic.rule, ResolvedFont::Rule::italic);
    // Italic alone changes the slant and leaves the weight at the regular 400.
    EXPECT_EQ(italic.weight, 400);
}

// Repeats the face rules on finished drawings, where equal pixels mean that the same face was
// used.
TEST(OverlayTextDrawingTest, DrawingsFollowTheChosenFace) {
    auto regular = renderToImage(text("Face"));
    auto bold = text("Face");
    bold.isBold = true;
    auto missingBoldItalic = bold;
    missingBoldItalic.fontName = "No Such Font Family 42";
    missingBoldItalic.isItalic = true;
    auto serifBold = bold;
    serifBold.fontName = "DejaVu Serif";
    auto serif = text("Face");
    serif.fontName = "DejaVu Serif";

    auto boldImage = renderToImage(bold);
    auto missingImage = renderToImage(missingBoldItalic);
    auto serifBoldImage = renderToImage(serifBold);
    auto serifImage = renderToImage(serif);
    ASSERT_TRUE(regular && boldImage && missingImage && serifBoldImage && serifImage);
    EXPECT_TRUE(samePixels(*missingImage, *boldImage));
    // Bold strokes must cover over 10 percent more pixels. The multiplication comes before the
    // integer division, so the factor is not cut down to 1.
    EXPECT_GT(test::inkedPixels(*boldImage), test::inkedPixels(*regular) * 11 / 10);
    EXPECT_TRUE(samePixels(*serifBoldImage, *serifImage));
    // Shows that the serif name really changed the face, so the equality above is not two
    // fallbacks to the system face.
    EXPECT_FALSE(samePixels(*serifImage, *regular));
}

// The literal below is split after \x80 because the following e is a hex digit and would otherwise
// be read as part of the escape.
TEST(OverlayTextDrawingTest, UnderlineSpansClustersOfSeveralCodeUnits) {
    // An emoji (four UTF-8 bytes, a colour glyph) and e + combining acute.
    const std::string value =
        "x\xF0\x9F\x98\x80"
        "e\xCC\x81x";
    auto plain = renderToImage(text(value, 40, 0x00FF00));
    auto content = text(value, 40, 0x00FF00);
    content.isUnderlined = true;
    auto underlined = renderToImage(content);
    ASSERT_TRUE(plain && underlined);
    // The underline must not enlarge the drawing, so both run lengths are measured on the same
    // canvas.
    ASSERT_EQ(plain->size(), underlined->size());
    const auto ink = inkBox(*plain);
    ASSERT_TRUE(ink);
    // Some row carries ink across (almost) the whole run of glyphs, emoji
    // included, in the underlined drawing only.
    auto longestRun = [](const Image& image) {
        int best = 0;
        for (int y = 0; y < image.height(); ++y) {
            int run = 0;
            for (int x = 0; x < image.width(); ++x) {
                // A pixel at alpha 128 or less resets the run, so a gap in the underline beneath
                // any cluster would shorten the longest one.
                run = image.pixel(x, y)[3] > 128 ? run + 1 : 0;
                best = std::max(best, run);
            }
        }
        return best;
    };
    EXPECT_GE(longestRun(*underlined), underlined->width() - 4);
    // Without the underline no row comes near that length, so the glyphs themselves cannot account
    // for the long run.
    EXPECT_LT(longestRun(*plain), plain->width() / 2);
}

TEST(OverlayTextDrawingTest, InvalidUtf8IsDrawnNotRejected) {
    // The bytes FF and FE never occur in valid UTF-8. The explicit length of 4 takes both along
    // with the two letters.
    auto drawn = renderToImage(text(std::string("ok\xFF\xFE", 4)));
    ASSERT_TRUE(drawn);
    EXPECT_GT(drawn->width(), 0);
}

}  // namespace
}  // namespace sorven
