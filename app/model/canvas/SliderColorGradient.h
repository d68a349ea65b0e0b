// The gradient of the colour sliders, black at the start to white at the
// end. The text editor reads its text colour off the same line, so both
// come from here.
#pragma once

#include <algorithm>

#include "kit/core/Color.h"

namespace sorven {

struct SliderColorGradient {
    static Color start() { return Color(0.0, 0.0, 0.0, 1.0); }
    static Color end() { return Color(1.0, 1.0, 1.0, 1.0); }
    // The colour at `fraction` (0...1, clamped) along the bar.
    static Color colorAt(double fraction) {
        const double f = std::clamp(fraction, 0.0, 1.0);
        return Color(f, f, f, 1.0);
    }
};

}  // namespace sorven
