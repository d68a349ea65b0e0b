// The layout the lookup filter reads: a 64-level colour cube as a 512 x 512
// picture of 8 x 8 tiles of 64 x 64 texels. Blue level b picks tile
// (b mod 8, b div 8) counted from the top-left tile; inside a tile red grows
// to the right and green downwards. Pure functions.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "kit/media/Image.h"

namespace sorven {

using ColorLook = std::function<std::array<double, 3>(double red, double green, double blue)>;

inline constexpr int lookupTableSide = 512;
inline constexpr int lookupTableLevels = 64;

// The table of `look` (components 0…1 in and out, clamped when written).
std::optional<Image> lookupTableImage(const ColorLook& look);
// The table that leaves every colour as it is.
std::optional<Image> identityLookupTableImage();

}  // namespace sorven
