/*
 * Checks a four-cornered shape whose coordinates run from -1 to 1 across a canvas. Frames in
 * canvas units are normalised into it and turned back, and scaling and moving take the canvas as
 * well. Other tests cover equality and hashing, the strict JSON form, and the path drawn for
 * debugging, where the vertical axis is turned over.
 */
#include "kit/core/Quad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "kit/core/DebugQuad.h"

namespace sorven {
namespace {

// Corners are given in the order bottom left, bottom right, top left, top right.
const Quad kFullCanvas({-1, -1}, {1, -1}, {-1, 1}, {1, 1});
const Rect kCanvas = Rect::make(0, 0, 1920, 1080);

TEST(QuadTest, NormalisingFrames) {
    struct Case {
        const char* name;
        Rect frame;
        Rect bounds;
        Quad expected;
    };
    // A coordinate becomes value / size * 2 - 1, so x = 480 on a width of 1920 gives -0.5. The
    // origin of the bounds is not subtracted: 100 on a width of 200 gives 0, and 300 gives 2. A
    // negative size is straightened first, 1440 - 960 = 480.
    const Case cases[] = {
        {"whole canvas", kCanvas, kCanvas, kFullCanvas},
        {"centred half", Rect::make(480, 270, 960, 540), kCanvas,
         Quad({-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5})},
        {"bounds origin ignored", Rect::make(100, 100, 200, 200), Rect::make(100, 100, 200, 200),
         Quad({0, 0}, {2, 0}, {0, 2}, {2, 2})},
        {"negative size reads as the same area", Rect::make(1440, 810, -960, -540), kCanvas,
         Quad({-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5})},
        {"partly off the canvas", Rect::make(-960, 0, 1920, 1080), kCanvas, Quad({-2, -1}, {0, -1}, {-2, 1}, {0, 1})},
    };
    for (const auto& c : cases) EXPECT_EQ(Quad(c.frame, c.bounds), c.expected) << c.name;
}

TEST(QuadTest, UnnormalisingHonoursTheOrigin) {
    EXPECT_EQ(kFullCanvas.unnormalizedFrame(kCanvas), kCanvas);
    // Here the origin of the bounds is added, though normalising ignores it, so a round trip
    // returns the same frame only for bounds at the origin.
    EXPECT_EQ(kFullCanvas.unnormalizedFrame(Rect::make(100, 100, 200, 200)), Rect::make(100, 100, 200, 200));
    EXPECT_EQ(kFullCanvas.unnormalized(Rect::make(100, 100, 200, 200)),
              Quad({100, 100}, {300, 100}, {100, 300}, {300, 300}));

    // Round trip on bounds at the origin.
    Rect frame = Rect::make(123, 45, 678, 321);
    Rect back = Quad(frame, kCanvas).unnormalizedFrame(kCanvas);
    EXPECT_NEAR(back.origin.x, 123, 1e-9);
    EXPECT_NEAR(back.origin.y, 45, 1e-9);
    EXPECT_NEAR(back.size.width, 678, 1e-9);
    EXPECT_NEAR(back.size.height, 321, 1e-9);

    // The frame reads particular corners: width from the top edge, height from
    // the right edge, origin at the bottom-left corner.
    Quad skewed({-1, -1}, {0, -0.5}, {-0.5, 1}, {1, 1});
    // The top edge runs from -0.5 to 1, so the width is 1.5 / 2 * 200 = 150; the right edge spans
    // 1.5 as well and gives 1.5 / 2 * 100 = 75.
    EXPECT_EQ(skewed.unnormalizedFrame(Rect::make(0, 0, 200, 100)), Rect::make(0, 0, 150, 75));
}

TEST(QuadTest, ScalingAndMovingKeepTheOtherProperty) {
    EXPECT_EQ(kFullCanvas.scaled(0.5, kCanvas), Quad({-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}));
    EXPECT_EQ(kFullCanvas.scaled(1, kCanvas), kFullCanvas);

    Quad corner(Rect::make(0, 0, 480, 270), kCanvas);
    // The point is the new centre in canvas units. The middle of the canvas is 0 when normalised,
    // so opposite corners must add up to 0.
    Quad centred = corner.moved({960, 540}, kCanvas);
    EXPECT_DOUBLE_EQ(centred.bottomLeft.x + centred.topRight.x, 0);
    EXPECT_DOUBLE_EQ(centred.bottomLeft.y + centred.topRight.y, 0);
    EXPECT_EQ(centred.unnormalizedFrame(kCanvas).size, (Size<double>{480, 270}));

    // A negative factor mirrors through the centre; the area stays the same.
    EXPECT_EQ(kFullCanvas.scaled(-0.5, kCanvas), Quad({-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}));
}

TEST(QuadTest, EqualityAndHashing) {
    Quad a(Rect::make(480, 270, 960, 540), kCanvas);
    Quad b({-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5});
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Quad>{}(a), std::hash<Quad>{}(b));
    std::unordered_set<Quad> set{a, b, kFullCanvas, Quad::zero()};
    // Four quads go in, but a and b are equal and count once.
    EXPECT_EQ(set.size(), 3u);

    Quad withNaN = a;
    // NaN is not equal to itself, so one such coordinate makes the quad unequal even to itself.
    withNaN.topRight.x = std::nan("");
    EXPECT_NE(withNaN, withNaN);
}

TEST(QuadTest, JsonRoundTripAndStrictReading) {
    nlohmann::json j = kFullCanvas;
    EXPECT_EQ(j, nlohmann::json::parse(
                     R"({"bottomLeft": [-1, -1], "bottomRight": [1, -1], "topLeft": [-1, 1], "topRight": [1, 1]})"));
    EXPECT_EQ(j.get<Quad>(), kFullCanvas);

    auto withExtra = j;
    withExtra["rotation"] = 90;
    EXPECT_EQ(withExtra.get<Quad>(), kFullCanvas);

    // In order: a corner missing, one number too few, one too many, a string for a number, an
    // object for a pair, and no object at the top.
    const char* broken[] = {
        R"({"bottomLeft": [-1, -1], "bottomRight": [1, -1], "topLeft": [-1, 1]})",
        R"({"bottomLeft": [-1, -1], "bottomRight": [1, -1], "topLeft": [-1, 1], "topRight": [1]})",
        R"({"bottomLeft": [-1, -1], "bottomRight": [1, -1], "topLeft": [-1, 1], "topRight": [1, 1, 1]})",
        R"({"bottomLeft": [-1, -1], "bottomRight": [1, -1], "topLeft": [-1, 1], "topRight": ["1", 1]})",
        R"({"bottomLeft": [-1, -1], "bottomRight": [1, -1], "topLeft": [-1, 1], "topRight": {"x": 1, "y": 1}})",
        R"([1, 2])",
    };
    for (const char* text : broken)
        EXPECT_THROW(nlohmann::json::parse(text).get<Quad>(), nlohmann::json::exception) << text;
}

TEST(QuadTest, DebugPathDrawsTheOutputThenTheQuad) {
    DebugQuad debug(Quad({-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}), {200, 100});
    // The vertical axis is flipped for drawing: y = -0.5 lands at (1 + 0.5) / 2 * 100 = 75. The
    // quad is traced from bottom left through top left, top right and bottom right.
    EXPECT_EQ(debug.debugQuickLookObject(), "M0 0 L200 0 L200 100 L0 100 Z M50 75 L50 25 L150 25 L150 75 Z");
}

}  // namespace
}  // namespace sorven
