// The parts of the styled slider: a thin bar with round ends across the
// control, its filled share up to the value, and a round knob. Pure
// geometry in view points.
#pragma once

#include "kit/core/Rect.h"
#include "kit/core/Size.h"

namespace sorven {

// Where the value lies between minimum and maximum, clamped to 0...1; a
// range without width (minimum equal to maximum) gives 0.
double sliderFraction(double value, double minimum, double maximum);

struct SliderGeometry {
    static constexpr double barHeight = 4;
    static constexpr double barRadius = 2;
    static constexpr double knobInset = 2;

    Rect bar;
    Rect fill;
    // The knob's oval, already inset.
    Rect knob;
};

SliderGeometry sliderGeometry(Size<double> control, double fraction);

}  // namespace sorven
