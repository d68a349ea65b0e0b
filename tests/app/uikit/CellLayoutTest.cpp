// The pure geometry of the styled controls: where a button puts its icon and
// title, and how a picture is fitted or cropped.
#include <gtest/gtest.h>

#include "app/model/uikit/AspectRect.h"
#include "app/model/uikit/CellLayout.h"

namespace sorven {
namespace {

CellLayoutInput cell(CellImagePosition position, CellTextAlignment alignment) {
    CellLayoutInput in;
    in.bounds = {100, 32};
    in.titleSize = {40, 14};
    in.hasImage = true;
    in.imageSize = {16, 16};
    in.imageToTextPadding = 6;
    in.imagePosition = position;
    in.alignment = alignment;
    return in;
}

TEST(CellLayout, ImageAndTitleArePlacedByPositionAndAlignment) {
    struct Case {
        CellImagePosition position;
        CellTextAlignment alignment;
        double titleX;
        double imageX;
    };
    // Group "image, gap, title" is 62 wide in a 100 wide cell.
    const Case cases[] = {
        {CellImagePosition::left, CellTextAlignment::left, 22, 0},
        {CellImagePosition::right, CellTextAlignment::right, 38, 84},
        {CellImagePosition::right, CellTextAlignment::center, 19, 65},
        {CellImagePosition::left, CellTextAlignment::center, 41, 19},
        {CellImagePosition::left, CellTextAlignment::right, 41, 19},
    };
    for (const Case& c : cases) {
        const CellLayoutInput in = cell(c.position, c.alignment);
        SCOPED_TRACE(testing::Message() << "position " << int(c.position) << " alignment " << int(c.alignment));
        const Rect title = cellTitleRect(in);
        const Rect image = cellImageRect(in);
        EXPECT_DOUBLE_EQ(title.minX(), c.titleX);
        EXPECT_DOUBLE_EQ(image.minX(), c.imageX);
        // Both vertically centred, at their own sizes.
        EXPECT_DOUBLE_EQ(image.minY(), 8);
        EXPECT_DOUBLE_EQ(title.minY(), 9);
        EXPECT_EQ(image.size, (Size<double>{16, 16}));
        EXPECT_EQ(title.size, (Size<double>{40, 14}));
        // Image and title never overlap.
        EXPECT_TRUE(title.maxX() <= image.minX() || image.maxX() <= title.minX());
    }
}

TEST(CellLayout, TitleWithoutImageFollowsTheAlignmentOnly) {
    CellLayoutInput in = cell(CellImagePosition::left, CellTextAlignment::left);
    in.hasImage = false;
    EXPECT_DOUBLE_EQ(cellTitleRect(in).minX(), 0);
    in.alignment = CellTextAlignment::center;
    EXPECT_DOUBLE_EQ(cellTitleRect(in).minX(), 30);
    in.alignment = CellTextAlignment::right;
    EXPECT_DOUBLE_EQ(cellTitleRect(in).minX(), 60);
}

TEST(AspectRect, FitLeavesBarsAndFillCrops) {
    const Rect frame = Rect::make(0, 0, 400, 400);
    // A 16:9 picture in a square: bars above and below, or cropped sides.
    EXPECT_EQ(aspectFitRect({1920, 1080}, frame), Rect::make(0, 87.5, 400, 225));
    const Rect fill = aspectFillRect({1920, 1080}, frame);
    EXPECT_DOUBLE_EQ(fill.height(), 400);
    EXPECT_NEAR(fill.width(), 711.11, 0.01);
    EXPECT_NEAR(fill.midX(), 200, 1e-9);
    // Nothing to place gives an empty rectangle, never a division by zero.
    EXPECT_EQ(aspectFitRect({0, 1080}, frame).size, (Size<double>{0, 0}));
    EXPECT_EQ(aspectFitRect({1920, 1080}, Rect::make(0, 0, 0, 0)).size, (Size<double>{0, 0}));
}

}  // namespace
}  // namespace sorven
