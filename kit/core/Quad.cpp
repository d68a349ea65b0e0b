/*
 * Converts between pixel rectangles and corners in a space where -1 and 1 are the canvas edges.
 * Scaling and moving go through pixels: they take the quad's frame, change it there and normalise
 * it against the same bounds, so their result is an upright rectangle even if the quad was not.
 * JSON carries the normalised corners unchanged.
 */
#include "kit/core/Quad.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace sorven {

namespace {

// Computed as (v + v) / size - 1, the same steps every reader of a stored
// position takes, so a round trip lands on the same doubles.
double normalised(double v, double size) { return (v + v) / size - 1; }

void pointToJson(nlohmann::json& j, const Point& p) { j = nlohmann::json::array({p.x, p.y}); }

Point pointFromJson(const nlohmann::json& j, const char* key) {
    // A missing key throws here, before the shape check.
    const auto& value = j.at(key);
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not a point [x, y]", &value);
    return Point{value[0].get<double>(), value[1].get<double>()};
}

}  // namespace

// On a canvas 200 wide, a frame from x = 50 to 150 gets -0.5 and 0.5. The width and height of the
// bounds are divisors, so neither may be zero.
Quad::Quad(const Rect& frame, const Rect& bounds) {
    double w = bounds.width();
    double h = bounds.height();
    bottomLeft = {normalised(frame.minX(), w), normalised(frame.minY(), h)};
    bottomRight = {normalised(frame.maxX(), w), normalised(frame.minY(), h)};
    topLeft = {normalised(frame.minX(), w), normalised(frame.maxY(), h)};
    topRight = {normalised(frame.maxX(), w), normalised(frame.maxY(), h)};
}

const Quad& Quad::zero() {
    static const Quad quad{};
    return quad;
}

Quad Quad::unnormalized(const Rect& rect) const {
    auto map = [&](const Point& p) {
        // Undoes the normalising: with a rectangle from 0 to 200, x = -0.5 gives 200 * 0.5 * 0.5 =
        // 50.
        return Point{(rect.maxX() - rect.minX()) * (p.x + 1) * 0.5 + rect.minX(),
                     (rect.maxY() - rect.minY()) * (p.y + 1) * 0.5 + rect.minY()};
    };
    return Quad(map(bottomLeft), map(bottomRight), map(topLeft), map(topRight));
}

Rect Quad::unnormalizedFrame(const Rect& rect) const {
    Quad u = unnormalized(rect);
    return Rect{u.bottomLeft, {std::fabs(u.topRight.x - u.topLeft.x), std::fabs(u.topRight.y - u.bottomRight.y)}};
}

Quad Quad::scaled(double factor, const Rect& bounds) const {
    Rect f = unnormalizedFrame(bounds);
    double w = f.width();
    double h = f.height();
    // Half the new size is taken off the centre: a frame from 50 to 150 with factor 2 starts at
    // 100 - 100 = 0 and is 200 wide.
    return Quad(Rect::make(f.midX() - w * factor * 0.5, f.midY() - h * factor * 0.5, w * factor, h * factor), bounds);
}

Quad Quad::moved(const Point& point, const Rect& bounds) const {
    Rect f = unnormalizedFrame(bounds);
    double w = f.width();
    double h = f.height();
    return Quad(Rect::make(point.x - w * 0.5, point.y - 0.5 * h, w, h), bounds);
}

void to_json(nlohmann::json& j, const Quad& quad) {
    j = nlohmann::json::object();
    pointToJson(j["bottomLeft"], quad.bottomLeft);
    pointToJson(j["bottomRight"], quad.bottomRight);
    pointToJson(j["topLeft"], quad.topLeft);
    pointToJson(j["topRight"], quad.topRight);
}

void from_json(const nlohmann::json& j, Quad& quad) {
    // All four corners are read before the assignment, so a throw leaves the target quad as it
    // was.
    quad = Quad(pointFromJson(j, "bottomLeft"), pointFromJson(j, "bottomRight"), pointFromJson(j, "topLeft"),
                pointFromJson(j, "topRight"));
}

}  // namespace sorven
