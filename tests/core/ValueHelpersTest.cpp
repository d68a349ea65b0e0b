/*
 * Pins down small value helpers: limiting and scaling numbers, formatting them as text, naming
 * thermal states, removing duplicates by key and mapping a lens kind to a camera side. Each call
 * depends on its arguments alone, so the tests need no fixture and mostly compare inputs with
 * expected results, including those at the edges of a range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kit/core/helpers/Bounds.h"
#include "kit/core/helpers/CaptureDevicePosition.h"
#include "kit/core/helpers/NumberText.h"
#include "kit/core/helpers/ThermalState.h"
#include "kit/core/helpers/Unique.h"

using namespace sorven;

TEST(Bounds, LimitsActAsBoundsNotAsMinAndMax) {
    EXPECT_EQ(atMost(5, 3), 3);
    EXPECT_EQ(atMost(2, 3), 2);
    EXPECT_EQ(atLeast(5, 3), 5);
    EXPECT_EQ(atLeast(2, 3), 3);
    const struct {
        double value;
        double clamped;
    } progress[] = {{-0.5, 0.0}, {0.0, 0.0}, {0.25, 0.25}, {1.0, 1.0}, {1.7, 1.0}};
    // Nesting the two limits clamps to 0..1: -0.5 is raised to 0.0 and then left alone, while 1.7
    // passes the lower limit and is cut to 1.0.
    for (const auto& c : progress) EXPECT_EQ(atMost(atLeast(c.value, 0.0), 1.0), c.clamped) << c.value;
    EXPECT_EQ(atMost(std::string("b"), std::string("a")), "a");
}

TEST(Bounds, ScaledMapsLinearlyWithoutClamping) {
    // Inputs outside the range carry on along the same line: 25 lies 1.5 range widths above 10, so
    // it maps to 150, and 5 maps to -50.
    const struct {
        double value, minIn, maxIn, minOut, maxOut, expected;
    } cases[] = {
        {15, 10, 20, 0, 100, 50}, {25, 10, 20, 0, 100, 150},
        {5, 10, 20, 0, 100, -50}, {0.5, 0, 1, 100, 0, 50},  // reversed output range
        {-60, -60, 0, 0, 1, 0},                             // a level meter's range
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(scaled(c.value, c.minIn, c.maxIn, c.minOut, c.maxOut), c.expected) << c.value;
    EXPECT_FLOAT_EQ(scaled(0.75f, 0.5f, 1.0f, 0.0f, 2.0f), 1.0f);
    // An input range of zero width gives no finite result, so callers must keep its two ends
    // apart.
    EXPECT_FALSE(std::isfinite(scaled(1.0, 2.0, 2.0, 0.0, 1.0)));
}

TEST(NumberText, CutAndZeroPadded) {
    EXPECT_EQ(cut(2.345, 1), "2.3");
    EXPECT_EQ(cut(2.0, 0), "2");
    EXPECT_EQ(cut(2.5, 2), "2.50");
    // Digits are rounded, not chopped off: -1.06 becomes -1.1, where chopping would give -1.0.
    EXPECT_EQ(cut(-1.06, 1), "-1.1");
    EXPECT_EQ(cut(1e20, 1), "100000000000000000000.0");
    EXPECT_EQ(zeroPadded(7, 3), "007");
    EXPECT_EQ(zeroPadded(1234, 3), "1234");
    EXPECT_EQ(zeroPadded(0, 3), "000");
    // The width counts the minus sign, so -7 in three places has a single zero. It is also a
    // minimum, as 1234 above shows.
    EXPECT_EQ(zeroPadded(-7, 3), "-07");
    EXPECT_EQ(zeroPadded(9'223'372'036'854'775'807, 3), "9223372036854775807");
}

TEST(ThermalState, DescriptionNamesEachStateAndUnknownOtherwise) {
    EXPECT_EQ(description(ThermalState::nominal), "nominal");
    EXPECT_EQ(description(ThermalState::fair), "fair");
    EXPECT_EQ(description(ThermalState::serious), "serious");
    EXPECT_EQ(description(ThermalState::critical), "critical");
    // Nine matches no enumerator, which takes the call to its fallback text.
    EXPECT_EQ(description(static_cast<ThermalState>(9)), "unknown");
}

TEST(Unique, KeepsTheFirstElementOfEachValueInOrder) {
    struct Entry {
        int key;
        char tag;
    };
    const std::vector<Entry> entries{{1, 'a'}, {2, 'b'}, {1, 'c'}, {3, 'd'}, {2, 'e'}};
    // The key may be a member pointer, as here, or a callable, as below. Entries c and e repeat
    // keys 1 and 2 and are dropped, leaving a, b and d.
    const auto kept = unique(entries, &Entry::key);
    std::string tags;
    for (const auto& e : kept) tags += e.tag;
    EXPECT_EQ(tags, "abd");
    const std::vector<std::string> names{"cam", "screen", "cam"};
    EXPECT_EQ(unique(names, [](const std::string& s) { return s; }), (std::vector<std::string>{"cam", "screen"}));
}

namespace {
// Shaped like the lens kinds of the device messages.
enum class LensKind : std::uint8_t { none = 0, selfie = 1, ultraWide = 2, wide = 3, telephoto = 4 };
}  // namespace

TEST(CaptureDevicePosition, FrontForSelfieAndNoneBackForTheRest) {
    // Also proves that the mapping can be evaluated at compile time.
    static_assert(position(LensKind::selfie) == CaptureDevicePosition::front);
    EXPECT_EQ(position(LensKind::none), CaptureDevicePosition::front);
    EXPECT_EQ(position(LensKind::selfie), CaptureDevicePosition::front);
    EXPECT_EQ(position(LensKind::ultraWide), CaptureDevicePosition::back);
    EXPECT_EQ(position(LensKind::wide), CaptureDevicePosition::back);
    EXPECT_EQ(position(LensKind::telephoto), CaptureDevicePosition::back);
}
