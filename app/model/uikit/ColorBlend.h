// Colour arithmetic the styled controls share.
#pragma once

#include "kit/core/Color.h"

namespace sorven {

// Each component, alpha included, moved `fraction` of the way to opaque
// black: a pressed button is its background blended with 20 % black.
Color blendedWithBlack(const Color& color, double fraction);

}  // namespace sorven
