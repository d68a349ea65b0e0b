/*
 * Solves the horizontal and vertical axes independently with one shared rule, where leading means
 * left or top and trailing means right or bottom.
 */
#include "app/model/uikit/EdgePinning.h"

#include <utility>

namespace sorven {
namespace {

// One axis: the child's start and length between the parent's 0 and `extent`.
std::pair<double, double> pinAxis(double extent, double start, double length, std::optional<double> leading,
                                  std::optional<double> trailing) {
    // In an extent of 300, offsets 20 and -20 give start 20 and length 300 - 20 - 20 = 260. The
    // length is not held at zero when the edges cross.
    if (leading && trailing) return {*leading, extent + *trailing - *leading};
    if (leading) return {*leading, length};
    // With only the trailing offset -20, a child 100 long in 300 starts at 180.
    if (trailing) return {extent + *trailing - length, length};
    return {start, length};
}

}  // namespace

Rect centeredFrame(Size<double> parent, Size<double> child) {
    return Rect::make((parent.width - child.width) / 2, (parent.height - child.height) / 2, child.width, child.height);
}

Rect pinnedFrame(Size<double> parent, const Rect& child, const EdgeOffsets& edges) {
    const auto [x, width] = pinAxis(parent.width, child.minX(), child.width(), edges.left, edges.right);
    const auto [y, height] = pinAxis(parent.height, child.minY(), child.height(), edges.top, edges.bottom);
    return Rect::make(x, y, width, height);
}

}  // namespace sorven
