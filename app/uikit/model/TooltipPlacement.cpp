/*
 * Parses the name of a side and computes where the bubble's top-left corner goes for it.
 */
#include "app/uikit/model/TooltipPlacement.h"

namespace sorven {

// Matching is exact and case-sensitive: "Top" gives bottom.
TooltipPosition tooltipPosition(std::string_view text) {
    if (text == "top") return TooltipPosition::top;
    if (text == "left") return TooltipPosition::left;
    if (text == "right") return TooltipPosition::right;
    return TooltipPosition::bottom;
}

Point tooltipOrigin(TooltipPosition position, const Rect& anchor, Size<double> bubble, double distance) {
    const double w = bubble.width, h = bubble.height, d = distance;
    switch (position) {
        // With an anchor spanning x 100 to 140 and top edge 50, a 60 by 20 bubble at distance 4
        // starts at (90, 26).
        case TooltipPosition::top: return {anchor.midX() - w / 2, anchor.minY() - d - h};
        case TooltipPosition::bottom: return {anchor.midX() - w / 2, anchor.maxY() + d};
        case TooltipPosition::left: return {anchor.minX() - w - d, anchor.midY() - h / 2};
        case TooltipPosition::right: return {anchor.maxX() + d, anchor.midY() - h / 2};
    }
    return {};
}

}  // namespace sorven
