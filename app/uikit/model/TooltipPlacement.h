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

}  // namespace sorven
