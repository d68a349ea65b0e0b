// Rectangles, matrices and colours as the compositing shaders get them.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/media/gpu/GpuGeometry.h"

namespace sorven::gpu {
namespace {

using F2 = std::array<Float2, 4>;

// Checks each field on its own, so a failure names the wrong one. The 1e-9 slack is for rounding
// in double arithmetic; results that come out exact use EXPECT_EQ instead.
void expectNear(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9);
}

TEST(GpuGeometryTest, RectanglesBecomeStripsInCornerOrder) {
    // The order is right edge first, then left, each with its smaller y before its larger: 10 + 30
    // = 40 and 20 + 40 = 60. Four vertices in this order cover the rectangle as a triangle strip.
    EXPECT_EQ(vertices(Rect::make(10, 20, 30, 40), false), (F2{{{40, 20}, {40, 60}, {10, 20}, {10, 60}}}));
    // With the flag set, the corners are 0 and 1 and y is flipped: the corner at the smallest y
    // gets 1.
    EXPECT_EQ(vertices(Rect::make(10, 20, 30, 40), true), (F2{{{1, 1}, {1, 0}, {0, 1}, {0, 0}}}));
    // Standardized: a negative size covers the same corners.
    EXPECT_EQ(vertices(Rect::make(40, 60, -30, -40), false), vertices(Rect::make(10, 20, 30, 40), false));
    EXPECT_EQ(textureCoordinates(Rect::make(0, 0, 1, 1)), (F2{{{1, 1}, {1, 0}, {0, 1}, {0, 0}}}));
    // Texture y runs the other way, so each y becomes 1 - y: the rectangle spans 0.5 to 0.75,
    // which gives 1 - 0.5 = 0.5 and 1 - 0.75 = 0.25.
    EXPECT_EQ(textureCoordinates(Rect::make(0.25, 0.5, 0.5, 0.25)),
              (F2{{{0.75f, 0.5f}, {0.75f, 0.25f}, {0.25f, 0.5f}, {0.25f, 0.25f}}}));
    EXPECT_EQ(textureCoordinates(Rect::make(0.25, 0.25, 0.5, 0.5)),
              (F2{{{0.75f, 0.75f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.25f, 0.25f}}}));
    const auto quad = textureVertices(Rect::make(0, 0, 1920, 1080));
    EXPECT_EQ(quad[0].position, (Float2{1920, 0}));
    EXPECT_EQ(quad[1].position, (Float2{1920, 1080}));
    EXPECT_EQ(quad[3].position, (Float2{0, 1080}));
    EXPECT_EQ(quad[0].textureCoordinate, (Float2{1, 1}));
    EXPECT_EQ(quad[3].textureCoordinate, (Float2{0, 0}));
}

TEST(GpuGeometryTest, RectangleOperations) {
    expectNear(clamped(Rect::make(-0.5, 0.25, 1, 0.5), textureCoordinateBounds), Rect::make(0, 0.25, 0.5, 0.5));
    // A rectangle wholly outside the bounds collapses to zero size at the nearest corner instead
    // of keeping a negative size.
    expectNear(clamped(Rect::make(2, 2, 1, 1), textureCoordinateBounds), Rect::make(1, 1, 0, 0));
    // The full width fits, so the height is 100 * 9 / 16 = 56.25 and the offset (100 - 56.25) / 2
    // = 21.875.
    expectNear(scaleAspectFit(Rect::make(0, 0, 100, 100), {16, 9}), Rect::make(0, 21.875, 100, 56.25));
    // The origin of the bounds does not carry over: the result is placed relative to them, as if
    // they began at 0, 0.
    expectNear(scaleAspectFit(Rect::make(50, 50, 100, 100), {16, 9}), Rect::make(0, 21.875, 100, 56.25));
    expectNear(mix(Rect::make(0, 0, 1, 1), Rect::make(0.2, 0.4, 0.5, 0.5), 0.5), Rect::make(0.1, 0.2, 0.75, 0.75));
    // Raw origin, standardized size.
    expectNear(mix(Rect::make(1, 1, -1, -1), Rect::make(1, 1, 3, 3), 0.5), Rect::make(1, 1, 2, 2));
    expectNear(Rect::make(0.5, 0.25, 0.5, 0.5) * Size<double>{1920, 1080}, Rect::make(960, 270, 960, 540));
    EXPECT_EQ(centerPoint(Rect::make(10, 20, 30, 40)), (Point{25, 40}));
    EXPECT_EQ(metalViewportBounds, Rect::make(-1, -1, 2, 2));
}

TEST(GpuGeometryTest, ViewMatrixMapsTargetPixelsToClipSpace) {
    const Float4x4 m = viewMatrix({1920, 1080});
    // Columns are listed, not rows, so the shift of -1 sits in the last one. Pixel x 960 becomes
    // 960 * 2 / 1920 - 1 = 0.
    EXPECT_EQ(m, (Float4x4{{{2.0f / 1920, 0, 0, 0}, {0, 2.0f / 1080, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}}}));
    const struct {
        Float4 pixel;
        Float2 clip;
    } rows[] = {{{0, 0, 0, 1}, {-1, -1}}, {{1920, 1080, 0, 1}, {1, 1}}, {{960, 540, 0, 1}, {0, 0}}};
    for (const auto& row : rows) {
        const Float4 clip = m * row.pixel;
        EXPECT_NEAR(clip.x, row.clip.x, 1e-6);
        EXPECT_NEAR(clip.y, row.clip.y, 1e-6);
    }
    // The affine steps: translating then scaling applies the scale first.
    const auto t = AffineTransform::identity().translatedBy(-1, -1).scaledBy(0.5, 0.25);
    // Scaling first gives (4 * 0.5, 8 * 0.25) = (2, 2), and the shift then gives (1, 1). The other
    // order would give (1.5, 1.75).
    EXPECT_EQ(t.apply({4, 8}), (Point{1, 1}));
    // The shift 5, 6 moves to the fourth column, where it takes effect on points whose w is 1.
    EXPECT_EQ(float4x4({1, 2, 3, 4, 5, 6}), (Float4x4{{{1, 2, 0, 0}, {3, 4, 0, 0}, {0, 0, 1, 0}, {5, 6, 0, 1}}}));
}

TEST(GpuGeometryTest, MatrixStepsApplyAfterTheMatrix) {
    const Float4x4 scaled = scaledBy(Float4x4::identity(), {2, 3, 4});
    const Float4x4 moved = translatedBy(scaled, {1, 1, 1});
    const Float4 p = moved * Float4{1, 1, 1, 1};
    // Had the shift come first, the result would be (4, 6, 8).
    EXPECT_EQ(p, (Float4{3, 4, 5, 1}));  // scale, then translate
    // The axis has length 2, yet the point turns without growing, so the length of the axis must
    // not affect the rotation.
    const Float4 r = rotatedByDegrees(Float4x4::identity(), 90, {0, 0, 2}) * Float4{1, 0, 0, 1};
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
    // An exact comparison: 3.1415925f is the float just below the one nearest to pi, so a
    // differently rounded constant fails here.
    EXPECT_EQ(degreesToRadians(180), 3.1415925f);
    // x first, then y: (0, 1, 0) about x by 90 is (0, 0, 1), about y by 90 is (1, 0, 0).
    const Float4 xy = rotatedBy(Float4x4::identity(), Float3{1.5707964f, 1.5707964f, 0}) * Float4{0, 1, 0, 1};
    EXPECT_NEAR(xy.x, 1, 1e-6);
    EXPECT_NEAR(xy.y, 0, 1e-6);
    EXPECT_NEAR(xy.z, 0, 1e-6);
    // A 90 degree field of view gives a y scale of 1 / tan(45 degrees) = 1, and the aspect of 2
    // halves it for x. The depth term is 1 * 3 / (1 - 3) = -1.5, which fits a depth range of 0 to
    // 1.
    const Float4x4 projection = perspective(1.5707964f, 2, 1, 3);
    EXPECT_NEAR(projection.columns[1].y, 1, 1e-6);
    EXPECT_NEAR(projection.columns[0].x, 0.5, 1e-6);
    EXPECT_EQ(projection.columns[2].w, -1);
    EXPECT_NEAR(projection.columns[3].z, -1.5, 1e-6);
    const Float2 turned = rotatedBy(translatedBy(Float2{1, 0}, {1, 0}), 1.5707964f);
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.y, 2, 1e-6);
}

TEST(GpuGeometryTest, ColoursAsShaderValuesAndPixels) {
    EXPECT_EQ(float4(Color(0.25, 0.5, 1.0, 0.75)), (Float4{0.25f, 0.5f, 1, 0.75f}));
    EXPECT_EQ(inColorPixelFormat(Color(1.0, 0.0, 0.0, 1.0), TextureFormat::bgra8Unorm),
              (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    // Channels are cut off, not rounded: 0.1 * 255 = 25.5 gives 25, 254.745 gives 254 and 127.5
    // gives 127.
    EXPECT_EQ(inColorPixelFormat(Color(0.5, 0.999, 0.1, 1), TextureFormat::bgra8Unorm),
              (std::array<std::uint8_t, 4>{25, 254, 127, 255}));
    // The call ends the process, so it runs in a child process and the test itself goes on.
    EXPECT_DEATH(inColorPixelFormat(Color(1.0, 0.0, 0.0, 1.0), TextureFormat::rgba8Unorm), "Unsupported Pixel Format");
}

}  // namespace
}  // namespace sorven::gpu
