#include "app/model/uikit/TooltipPlacement.h"

#include <algorithm>

namespace sorven {

TooltipPosition tooltipPosition(std::string_view text) {
    if (text == "top") return TooltipPosition::top;
    if (text == "left") return TooltipPosition::left;
    if (text == "right") return TooltipPosition::right;
    return TooltipPosition::bottom;
}

Point tooltipOrigin(TooltipPosition position, const Rect& anchor, Size<double> bubble, double distance) {
    const double w = bubble.width, h = bubble.height, d = distance;
    switch (position) {
        case TooltipPosition::top: return {anchor.midX() - w / 2, anchor.minY() - d - h};
        case TooltipPosition::bottom: return {anchor.midX() - w / 2, anchor.maxY() + d};
        case TooltipPosition::left: return {anchor.minX() - w - d, anchor.midY() - h / 2};
        case TooltipPosition::right: return {anchor.maxX() + d, anchor.midY() - h / 2};
    }
    return {};
}

namespace {

TooltipPosition opposite(TooltipPosition position) {
    switch (position) {
        case TooltipPosition::top: return TooltipPosition::bottom;
        case TooltipPosition::bottom: return TooltipPosition::top;
        case TooltipPosition::left: return TooltipPosition::right;
        case TooltipPosition::right: return TooltipPosition::left;
    }
    return position;
}

bool isVertical(TooltipPosition position) {
    return position == TooltipPosition::top || position == TooltipPosition::bottom;
}

// Whether the bubble at `origin` stays inside `bounds` across the anchor's
// edge (the direction it is pushed away from the anchor).
bool fitsAway(TooltipPosition position, Point origin, Size<double> bubble, const Rect& bounds) {
    if (isVertical(position)) return origin.y >= bounds.minY() && origin.y + bubble.height <= bounds.maxY();
    return origin.x >= bounds.minX() && origin.x + bubble.width <= bounds.maxX();
}

// `value` moved into [low, high]; `low` wins when the range is empty.
double clampLowFirst(double value, double low, double high) { return std::max(low, std::min(value, high)); }

}  // namespace

TooltipPlacement placeTooltip(TooltipPosition position, const Rect& anchor, Size<double> bubble, double distance,
                              const Rect& bounds, double tipMargin) {
    TooltipPosition side = position;
    Point origin = tooltipOrigin(side, anchor, bubble, distance);
    // A bubble laid over its anchor on purpose (a negative distance) stays
    // on its side.
    if (distance >= 0 && !fitsAway(side, origin, bubble, bounds)) {
        const Point flipped = tooltipOrigin(opposite(side), anchor, bubble, distance);
        if (fitsAway(opposite(side), flipped, bubble, bounds)) {
            side = opposite(side);
            origin = flipped;
        }
    }
    // Slid along the anchor's edge: inside the bounds, and never so far
    // that the tip would leave the bubble's body.
    const bool vertical = isVertical(side);
    const double length = vertical ? bubble.width : bubble.height;
    const double centre = vertical ? anchor.midX() : anchor.midY();
    const double margin = std::min(tipMargin, length / 2);
    const double boundsLow = vertical ? bounds.minX() : bounds.minY();
    const double boundsHigh = (vertical ? bounds.maxX() : bounds.maxY()) - length;
    double start = vertical ? origin.x : origin.y;
    start = std::clamp(start, centre - (length - margin), centre - margin);
    start = clampLowFirst(start, boundsLow, boundsHigh);
    (vertical ? origin.x : origin.y) = start;
    // Across the edge too, once no side had room.
    if (vertical)
        origin.y = clampLowFirst(origin.y, bounds.minY(), bounds.maxY() - bubble.height);
    else
        origin.x = clampLowFirst(origin.x, bounds.minX(), bounds.maxX() - bubble.width);
    return {side, origin, std::clamp(centre - start, margin, length - margin)};
}

}  // namespace sorven
