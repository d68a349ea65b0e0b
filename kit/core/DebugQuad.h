// A debugging aid: a quad together with the output size it is drawn into,
// rendered as a vector path a debugger or a test can display.
#pragma once

#include <string>

#include "kit/core/Quad.h"
#include "kit/core/Size.h"

namespace sorven {

class DebugQuad {
public:
    DebugQuad(const Quad& quad, const Size<double>& outputSize) : quad_(quad), outputSize_(outputSize) {}

    const Quad& quad() const { return quad_; }
    const Size<double>& outputSize() const { return outputSize_; }

    // An SVG path of two closed sub-paths: the output rectangle, then the quad
    // unnormalised into it (top-left, bottom-left, bottom-right, top-right).
    std::string debugQuickLookObject() const;

private:
    Quad quad_;
    Size<double> outputSize_;
};

}  // namespace sorven
