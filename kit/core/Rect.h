// A rectangle as an origin and a size, read the way the drawing layer reads
// it: a negative width or height extends the rectangle to the left or down
// from its origin, so minX/maxX, minY/maxY and width()/height() always
// describe the same area whatever the sign (width() and height() are never
// negative; `size` keeps the signed values).
#pragma once

#include <algorithm>
#include <cmath>

#include "kit/core/Point.h"
#include "kit/core/Size.h"

namespace sorven {

struct Rect {
    Point origin;
    Size<double> size;

    static constexpr Rect make(double x, double y, double width, double height) {
        return Rect{{x, y}, {width, height}};
    }

    constexpr double minX() const { return std::min(origin.x, origin.x + size.width); }
    constexpr double maxX() const { return std::max(origin.x, origin.x + size.width); }
    constexpr double midX() const { return minX() + width() * 0.5; }
    constexpr double minY() const { return std::min(origin.y, origin.y + size.height); }
    constexpr double maxY() const { return std::max(origin.y, origin.y + size.height); }
    constexpr double midY() const { return minY() + height() * 0.5; }
    constexpr double width() const { return size.width < 0 ? -size.width : size.width; }
    constexpr double height() const { return size.height < 0 ? -size.height : size.height; }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace sorven
