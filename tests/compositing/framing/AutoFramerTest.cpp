/*
 * Tests how face boxes are turned into a moving crop of the picture, with all rectangles given as
 * fractions of its width and height. A caller sets the switches and settings, then calls update
 * with the faces and the elapsed seconds. When enabled, update derives a target crop from the
 * first face, the framing and the zoom, kept inside the picture. The current crop then jumps to
 * the target in immediate mode or glides towards it at the chosen speed. The current crop carries
 * over between calls, so results depend on earlier updates.
 */
#include "kit/compositing/framing/AutoFramer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace sorven {
namespace {

using Framing = AutoFrameSettings::Framing;
using Speed = AutoFrameSettings::Speed;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr Rect whole = Rect::make(0, 0, 1, 1);

// Takes the centre of the face, because that is what steers the crop; faceAt(0.5, 0.5) gives a box
// from 0.4 to 0.6 on both axes.
FaceObservations faceAt(double midX, double midY, double side = 0.2) {
    return {FaceObservation{Rect::make(midX - side / 2, midY - side / 2, side, side), 1.0f}};
}

// The tolerance lets a row write 0.0833 for 1/12. A NaN in the actual crop fails here as well,
// since no comparison with NaN holds.
void expectNear(const Rect& actual, const Rect& expected, const std::string& name, double tolerance = 1e-4) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance) << name;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance) << name;
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance) << name;
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance) << name;
}

TEST(AutoFramer, StartsOnTheWholePictureWithTheDefaultSettings) {
    const AutoFramer framer;
    EXPECT_FALSE(framer.isEnabled);
    EXPECT_FALSE(framer.isImmediate);
    EXPECT_EQ(framer.currentFrame, whole);
    EXPECT_EQ(framer.targetFrame, whole);
    EXPECT_EQ(framer.settings.framing, Framing::center);
    EXPECT_EQ(framer.settings.speed, Speed::slow);
    EXPECT_EQ(framer.settings.zoom, 1.2);
}

// One row per situation: the framer starts on the whole picture, gets one
// update, and its target and crop are compared with the expected ones.
TEST(AutoFramer, UpdateTable) {
    struct Case {
        std::string name;
        bool enabled;
        bool immediate;
        Framing framing;
        Speed speed;
        double zoom;
        FaceObservations faces;
        double deltaTime;
        Rect target;
        std::optional<Rect> current;  // nothing: the target (immediate mode)
    };
    // The second face sits in the opposite corner, so a framer that averaged the faces or took the
    // last one would give a visibly different crop.
    FaceObservations two = faceAt(0.3, 0.7);
    two.push_back(faceAt(0.9, 0.1).front());
    // Zoom 1.2 leaves a crop 1/1.2 = 5/6 wide; centred on 0.5 it starts at 0.5 − 5/12 = 1/12.
    const Rect centred = Rect::make(1.0 / 12, 1.0 / 12, 5.0 / 6, 5.0 / 6);
    // Straight-line blend from the whole picture (origin 0, size 1) to the target, with t as the
    // share of the way covered. The rows give fast 2 shares a second, medium 1 and slow 1/20, so
    // 1/30 s at fast is t = 1/15, and slow needs 20 s to arrive.
    const auto glide = [](const Rect& target, double t) {
        return Rect::make(target.origin.x * t, target.origin.y * t, 1 + (target.size.width - 1) * t,
                          1 + (target.size.height - 1) * t);
    };
    // Limits at work: at zoom 1.25 a face at x = 0.9 asks for an origin of 0.5, but a crop 0.8
    // wide can start no further right than 0.2. At zoom 1.6 the face at (0.3, 0.7) asks for
    // (−0.0125, 0.3875) and gets (0, 0.375). Right framing at that zoom puts a centred face (0.5 −
    // 0.0833) / 0.625 = 2/3 across the crop. A NaN width spoils just the horizontal centre, so x
    // falls to 0 while y is still 0.1.
    const std::vector<Case> cases{
        {"centred face, center, zoom 1.2", true, true, Framing::center, Speed::slow, 1.2, faceAt(0.5, 0.5), 0, centred,
         centred},
        {"face near the right edge is limited", true, true, Framing::center, Speed::slow, 1.25, faceAt(0.9, 0.5), 0,
         Rect::make(0.2, 0.1, 0.8, 0.8), Rect::make(0.2, 0.1, 0.8, 0.8)},
        {"left framing shifts the crop right", true, true, Framing::left, Speed::slow, 1.2, faceAt(0.5, 0.5), 0,
         Rect::make(1.0 / 6, 1.0 / 12, 5.0 / 6, 5.0 / 6), std::nullopt},
        {"right framing at zoom 1.6", true, true, Framing::right, Speed::slow, 1.6, faceAt(0.5, 0.5), 0,
         Rect::make(0.0833, 0.1875, 0.625, 0.625), std::nullopt},
        {"face high on the left at zoom 1.6", true, true, Framing::center, Speed::slow, 1.6, faceAt(0.3, 0.7), 0,
         Rect::make(0, 0.375, 0.625, 0.625), std::nullopt},
        {"only the first face steers", true, true, Framing::center, Speed::slow, 1.6, two, 0,
         Rect::make(0, 0.375, 0.625, 0.625), std::nullopt},
        {"zoom 1 gives the whole picture", true, true, Framing::left, Speed::slow, 1.0, faceAt(0.1, 0.9), 0, whole,
         whole},
        {"no face: the whole picture", true, true, Framing::center, Speed::slow, 1.2, {}, 0, whole, whole},
        {"a NaN face box goes to the lower limit",
         true,
         true,
         Framing::center,
         Speed::slow,
         1.25,
         {FaceObservation{Rect::make(nan, nan, nan, nan), 1.0f}},
         0,
         Rect::make(0, 0, 0.8, 0.8),
         Rect::make(0, 0, 0.8, 0.8)},
        {"a NaN side goes to the lower limit",
         true,
         true,
         Framing::center,
         Speed::slow,
         1.25,
         {FaceObservation{Rect::make(0.4, 0.4, nan, 0.2), 1.0f}},
         0,
         Rect::make(0, 0.1, 0.8, 0.8),
         std::nullopt},
        {"disabled: faces are ignored", false, true, Framing::center, Speed::fast, 1.2, faceAt(0.5, 0.5), 1, whole,
         whole},
        {"fast at 1/30 s covers 1/15", true, false, Framing::center, Speed::fast, 1.2, faceAt(0.5, 0.5), 1.0 / 30,
         centred, glide(centred, 1.0 / 15)},
        {"medium at 1/30 s covers 1/30", true, false, Framing::center, Speed::medium, 1.2, faceAt(0.5, 0.5), 1.0 / 30,
         centred, glide(centred, 1.0 / 30)},
        {"slow at 1/30 s covers 1/600", true, false, Framing::center, Speed::slow, 1.2, faceAt(0.5, 0.5), 1.0 / 30,
         centred, glide(centred, 1.0 / 600)},
        {"fast for 0.5 s lands", true, false, Framing::center, Speed::fast, 1.2, faceAt(0.5, 0.5), 0.5, centred,
         centred},
        {"slow for 20 s lands", true, false, Framing::center, Speed::slow, 1.2, faceAt(0.5, 0.5), 20, centred, centred},
        {"zero elapsed time stays", true, false, Framing::center, Speed::fast, 1.2, faceAt(0.5, 0.5), 0, centred,
         whole},
        {"negative elapsed time stays", true, false, Framing::center, Speed::fast, 1.2, faceAt(0.5, 0.5), -0.5, centred,
         whole},
        {"NaN elapsed time stays", true, false, Framing::center, Speed::fast, 1.2, faceAt(0.5, 0.5), nan, centred,
         whole},
    };
    // A new framer for each row, because the current crop left by one row would become the
    // starting point of the next glide.
    for (const auto& c : cases) {
        AutoFramer framer;
        framer.isEnabled = c.enabled;
        framer.isImmediate = c.immediate;
        framer.settings = AutoFrameSettings{c.framing, c.speed, c.zoom};
        framer.update(c.faces, c.deltaTime);
        expectNear(framer.targetFrame, c.target, c.name + " (target)");
        expectNear(framer.currentFrame, c.current.value_or(c.target), c.name + " (current)");
        // A NaN that reached the current crop would stay there, since each later glide starts from
        // it.
        EXPECT_FALSE(std::isnan(framer.currentFrame.origin.x) || std::isnan(framer.currentFrame.size.width)) << c.name;
    }
}

TEST(AutoFramer, DisabledFramerGlidesBackToWhateverTargetHolds) {
    AutoFramer framer;
    framer.isEnabled = true;
    framer.isImmediate = true;
    framer.update(faceAt(0.5, 0.5), 0);
    // Without a crop that differs from the whole picture, the glide back below would pass without
    // moving anything.
    ASSERT_NE(framer.currentFrame, whole);

    // What a scene without framing does: off, fast, target the whole picture.
    framer.isEnabled = false;
    framer.isImmediate = false;
    framer.settings.speed = Speed::fast;
    // A disabled framer does not work out a target, so the caller has to set one; otherwise the
    // crop would stay at the old target.
    framer.targetFrame = whole;
    // A quarter of a second at fast covers half the way: the origin goes from 1/12 to 1/24 and the
    // size from 5/6 to 11/12. The face passed in must not change the target.
    framer.update(faceAt(0.5, 0.5), 0.25);
    expectNear(framer.currentFrame, Rect::make(1.0 / 24, 1.0 / 24, 11.0 / 12, 11.0 / 12), "half way");
    // Half a second at fast is a full step, which lands on the target exactly and does not
    // overshoot.
    framer.update({}, 0.5);
    expectNear(framer.currentFrame, whole, "arrived");
    EXPECT_EQ(framer.targetFrame, whole);
}

}  // namespace
}  // namespace sorven
