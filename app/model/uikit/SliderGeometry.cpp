#include "app/model/uikit/SliderGeometry.h"

#include <algorithm>
#include <cmath>

namespace sorven {

double sliderFraction(double value, double minimum, double maximum) {
    const double span = maximum - minimum;
    if (!(std::abs(span) > 0) || !std::isfinite(span)) return 0;
    const double fraction = (value - minimum) / span;
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

SliderGeometry sliderGeometry(Size<double> control, double fraction) {
    // The bar leaves half a knob's inset plus its round end free at each
    // side, so the fill of a full slider ends where the bar does.
    constexpr double sideInset = 4;
    const double f = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    const double barWidth = std::max(0.0, control.width - 2 * sideInset);
    const double barY = control.height * 0.5 - SliderGeometry::barHeight * 0.5;
    SliderGeometry g;
    g.bar = Rect::make(sideInset, barY, barWidth, SliderGeometry::barHeight);
    g.fill = Rect::make(sideInset, barY, barWidth * f, SliderGeometry::barHeight);
    // The knob is as tall as the control, its centre travelling along the bar.
    const double knob = std::min(control.height, std::max(0.0, control.width));
    const double knobX = std::clamp(sideInset + barWidth * f - knob * 0.5, 0.0, std::max(0.0, control.width - knob));
    g.knob = Rect::make(
        knobX + SliderGeometry::knobInset, control.height * 0.5 - knob * 0.5 + SliderGeometry::knobInset,
        std::max(0.0, knob - 2 * SliderGeometry::knobInset), std::max(0.0, knob - 2 * SliderGeometry::knobInset));
    return g;
}

}  // namespace sorven
