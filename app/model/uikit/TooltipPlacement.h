// Where a tooltip bubble sits beside the view it explains, in the
// container's coordinates with y growing downwards: above the anchor, the
// bubble's bottom edge is `distance` over the anchor's top edge and centred
// on it; the other sides alike. A negative distance moves the bubble onto
// the anchor. Pure geometry in view points.
#pragma once

#include <string_view>

#include "kit/core/Rect.h"

namespace sorven {

enum class TooltipPosition { top, bottom, left, right };

// "top", "left", "right" or "bottom"; any other text counts as bottom.
TooltipPosition tooltipPosition(std::string_view text);

// The bubble's top-left corner for an anchor frame and a bubble size.
Point tooltipOrigin(TooltipPosition position, const Rect& anchor, Size<double> bubble, double distance);

// Where a bubble goes so that it is read whole inside `bounds` (the
// window's area, in the same coordinates as the anchor).
struct TooltipPlacement {
    // The side it sits on: the one asked for, or its opposite when only
    // that one has room.
    TooltipPosition side;
    Point origin;
    // Where the triangle's tip meets the bubble's near edge, from the
    // bubble's left (above or below the anchor) or top (beside it): on the
    // anchor's middle, wherever the bubble had to slide.
    double tipOffset;
};

// The side asked for, flipped when the bubble would leave `bounds` there
// and fits on the opposite side (unless the distance is negative); then
// slid along the anchor's edge, and across it where it still sticks out,
// into `bounds`, keeping the tip at least `tipMargin` from the bubble's
// ends. A bubble larger than `bounds` keeps its top-left corner inside.
TooltipPlacement placeTooltip(TooltipPosition position, const Rect& anchor, Size<double> bubble, double distance,
                              const Rect& bounds, double tipMargin);

}  // namespace sorven
