/*
 * Checks how sizes are scaled and converted between floating point and whole pixels, and how a
 * rectangle with negative sizes reports its edges. Whole results are cut toward zero, NaN becomes
 * 0, and values beyond the 64-bit range stop at its ends. The size tests compare whole values, so
 * a wrong width or height fails alike.
 */
#include "kit/core/Size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "kit/core/Rect.h"

namespace sorven {
namespace {

using IntSize = Size<std::int64_t>;
constexpr auto kLargestSize = std::numeric_limits<std::int64_t>::max();
constexpr auto kSmallestSize = std::numeric_limits<std::int64_t>::min();

TEST(SizeTest, ScalingWholePixelSizesTruncates) {
    struct Case {
        IntSize size;
        double factor;
        IntSize expected;
    };
    // 1920 * 0.3333 is 639.936 and 1080 * 0.3333 is 359.964, so rounding would give 640 x 360. The
    // negative factor tells truncation from floor: -639, not -640.
    const Case cases[] = {
        {{1920, 1080}, 0.5, {960, 540}},       {{1920, 1080}, 0.3333, {639, 359}},
        {{1920, 1080}, -0.3333, {-639, -359}}, {{1920, 1080}, 0, {0, 0}},
        {{1920, 1080}, std::nan(""), {0, 0}},  {{1920, -1080}, 1e300, {kLargestSize, kSmallestSize}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.size * c.factor, c.expected) << c.factor;
}

TEST(SizeTest, ConversionsBetweenWholeAndFloatingSizes) {
    EXPECT_EQ((Size<double>{10.9, -2.7}.intSize()), (IntSize{10, -2}));
    EXPECT_EQ(IntSize::from({1279.99, 719.5}), (IntSize{1279, 719}));
    EXPECT_EQ((Size<double>{std::nan(""), -1e30}.intSize()), (IntSize{0, kSmallestSize}));
    EXPECT_EQ((IntSize{1920, 1080}.doubleSize()), (Size<double>{1920.0, 1080.0}));
    EXPECT_EQ((Size<double>{10.9, -2.7}.doubleSize()), (Size<double>{10.9, -2.7}));

    // Equal sizes must hash alike to collapse into one entry, while swapped sides stay distinct.
    std::unordered_set<IntSize> set{{1920, 1080}, {1920, 1080}, {1080, 1920}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(RectTest, NegativeSizesDescribeTheSameArea) {
    // A width of -4 from x = 10 covers 6 to 10.
    Rect r = Rect::make(10, 20, -4, -6);
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    EXPECT_EQ(r.midX(), 8);
    EXPECT_EQ(r.minY(), 14);
    EXPECT_EQ(r.maxY(), 20);
    EXPECT_EQ(r.midY(), 17);
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.height(), 6);
    EXPECT_EQ(r.size.width, -4) << "the stored size keeps its sign";
}

}  // namespace
}  // namespace sorven
