/*
 * Turns a decibel level into three bar rectangles: the level becomes a fraction of the height,
 * scaled per bar and held between the bar width and the full height.
 */
#include "app/streamui/model/AudioMeterGeometry.h"

#include <algorithm>
#include <cmath>

namespace sorven::streamui {
namespace {

double barWidth(double width) {
    const auto n = static_cast<double>(AudioMeterGeometry::barScaling.size());
    return (width - (n - 1) * AudioMeterGeometry::barSpacing) / n;
}

}  // namespace

std::vector<Rect> AudioMeterGeometry::bars(double width, double height, float currentDB) {
    const double b = barWidth(width);
    // Not clamped: above the top the outer bars keep growing up to full height.
    const double level = (static_cast<double>(currentDB) - minDB) / (maxDB - minDB);
    double levelHeight = height * level;
    // A NaN level ends up here as zero, like silence.
    if (std::isnan(levelHeight) || levelHeight < 0) levelHeight = 0;
    std::vector<Rect> out;
    out.reserve(barScaling.size());
    for (std::size_t i = 0; i < barScaling.size(); ++i) {
        double h = std::min(height, barScaling[i] * levelHeight);
        // With width 36 a bar is (36 - 6) / 3 = 10 wide, so an outer height of 6 is raised to 10,
        // a dot.
        if (std::isnan(h) || h < b) h = b;
        out.push_back(Rect::make((barSpacing + b) * static_cast<double>(i), (height - h) * 0.5, b, h));
    }
    return out;
}

double AudioMeterGeometry::cornerRadius(double width) { return barWidth(width) * 0.5; }

}  // namespace sorven::streamui
