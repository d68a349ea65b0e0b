// Where the level meter's three bars go for a level in decibels: -40 dB
// and below draws three dots, -10 dB fills the middle bar, and the outer
// bars keep growing above that. Pure geometry, any thread.
#pragma once

#include <array>
#include <vector>

#include "kit/core/Rect.h"

namespace sorven::streamui {

struct AudioMeterGeometry {
    static constexpr float minDB = -40.0f;
    static constexpr float maxDB = -10.0f;
    // What the meter shows before any level arrived, or for no level.
    static constexpr float initialDB = -240.0f;
    static constexpr std::array<double, 3> barScaling{0.6, 1.0, 0.6};
    static constexpr double barSpacing = 3.0;

    // The bars, left to right, in a view of `width` x `height` with y
    // growing downwards; each is centred vertically and at least as tall
    // as it is wide (so a flat view gets bars taller than itself).
    static std::vector<Rect> bars(double width, double height, float currentDB);
    // The corner radius of the bars of a view `width` wide: half a bar.
    static double cornerRadius(double width);
};

}  // namespace sorven::streamui
