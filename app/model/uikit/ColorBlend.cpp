/*
 * Mixes a colour linearly with opaque black, holding the fraction to 0..1 first.
 */
#include "app/model/uikit/ColorBlend.h"

#include <algorithm>

namespace sorven {

Color blendedWithBlack(const Color& color, double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    const double keep = 1 - f;
    // Black adds only to alpha: at 0.2, red 0.5 becomes 0.4 and alpha 0.5 becomes 0.6.
    return {color.red * keep, color.green * keep, color.blue * keep, color.alpha * keep + f};
}

}  // namespace sorven
