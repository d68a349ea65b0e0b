/*
 * Turns a quad and its output size into SVG path text, with numbers in the stream's default format
 * of six significant digits.
 */
#include "kit/core/DebugQuad.h"

#include <sstream>

namespace sorven {

std::string DebugQuad::debugQuickLookObject() const {
    double w = outputSize_.width;
    double h = outputSize_.height;
    Quad u = quad_.unnormalized(Rect::make(0, 0, w, h));
    std::ostringstream path;
    auto at = [&](const char* command, const Point& p) { path << command << p.x << ' ' << p.y << ' '; };
    at("M", {0, 0});
    at("L", {w, 0});
    at("L", {w, h});
    at("L", {0, h});
    path << "Z ";
    // A second M opens a new sub-path, so no line joins the two outlines.
    at("M", u.topLeft);
    at("L", u.bottomLeft);
    at("L", u.bottomRight);
    at("L", u.topRight);
    path << "Z";
    return path.str();
}

}  // namespace sorven
