// Where a child view sits in its parent when it is kept centred or pinned
// at chosen edges: each given edge is the parent's same edge plus its
// offset, with no change of sign (an inset of 20 is top 20, right -20,
// bottom -20, left 20). An axis with both edges given takes its length from
// them; with one, the child keeps its own length; with none, it keeps its
// position. Pure geometry in view points, y growing downwards.
#pragma once

#include <optional>

#include "kit/core/Rect.h"

namespace sorven {

struct EdgeOffsets {
    std::optional<double> top;
    std::optional<double> right;
    std::optional<double> bottom;
    std::optional<double> left;
};

Rect centeredFrame(Size<double> parent, Size<double> child);
Rect pinnedFrame(Size<double> parent, const Rect& child, const EdgeOffsets& edges);

}  // namespace sorven
