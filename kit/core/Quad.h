// Where an overlay or crop sits, as four corners in a normalised space that
// does not depend on the size of the canvas or of the output picture: x runs
// from -1 (left) to 1 (right), y from -1 (bottom) to 1 (top). Corners may lie
// outside that range (an overlay partly off the canvas) and need not form a
// rectangle; each operation says which corners it reads.
//
// Normalising ignores the origin of the bounds, unnormalising honours it;
// callers use bounds at (0, 0), where the two are inverse.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>

#include "kit/core/Point.h"
#include "kit/core/Rect.h"

namespace sorven {

struct Quad {
    Point bottomLeft;
    Point bottomRight;
    Point topLeft;
    Point topRight;

    Quad() = default;
    Quad(Point bottomLeft, Point bottomRight, Point topLeft, Point topRight)
        : bottomLeft(bottomLeft), bottomRight(bottomRight), topLeft(topLeft), topRight(topRight) {}
    // `frame` in the coordinates of a canvas of the size of `bounds`.
    Quad(const Rect& frame, const Rect& bounds);

    static const Quad& zero();

    // The corners mapped from normalised space into `rect`.
    Quad unnormalized(const Rect& rect) const;
    // The pixel rectangle of the quad inside `rect`: its origin is the
    // bottom-left corner, its width the distance between the top corners'
    // x and its height the distance between the right corners' y.
    Rect unnormalizedFrame(const Rect& rect) const;
    // The same centre, width and height times `factor`.
    Quad scaled(double factor, const Rect& bounds) const;
    // The same width and height, centred on `point` (in the coordinates of `bounds`).
    Quad moved(const Point& point, const Rect& bounds) const;

    // All eight coordinates equal; a NaN coordinate never is.
    friend bool operator==(const Quad&, const Quad&) = default;
};

// JSON: {"bottomLeft": [x, y], "bottomRight": [x, y], "topLeft": [x, y],
// "topRight": [x, y]}. Reading needs all four corners, each an array of two
// numbers (else it throws nlohmann::json's error), and ignores other keys.
void to_json(nlohmann::json& j, const Quad& quad);
void from_json(const nlohmann::json& j, Quad& quad);

}  // namespace sorven

template <>
struct std::hash<sorven::Quad> {
    std::size_t operator()(const sorven::Quad& q) const noexcept {
        std::size_t h = 0;
        for (const auto* p : {&q.bottomLeft, &q.bottomRight, &q.topLeft, &q.topRight}) {
            for (double v : {p->x, p->y}) h = h * 1000003u ^ std::hash<double>{}(v);
        }
        return h;
    }
};
