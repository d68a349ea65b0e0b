// A point of two floating-point coordinates, in whatever space its user
// states (view points, pixels, or the normalised space of a Quad).
#pragma once

namespace sorven {

struct Point {
    double x = 0;
    double y = 0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

}  // namespace sorven
