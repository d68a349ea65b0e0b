// The fixed sizes and fills of the hover card of the library's item grids:
// a small card is a list row, a medium one a portrait tile, a large one a
// landscape tile with room for a thumbnail.
#pragma once

#include "kit/core/Color.h"
#include "kit/core/Size.h"

namespace sorven {

enum class CardSize { small, medium, large };

struct CardStyle {
    static constexpr double cornerRadius = 8;
    // Content insets: top, leading, bottom, trailing.
    static constexpr double insetTop = 14;
    static constexpr double insetLeading = 14;
    static constexpr double insetBottom = 11;
    static constexpr double insetTrailing = 14;

    static Size<double> size(CardSize size);
    static Color fill(bool hovering);
};

}  // namespace sorven
