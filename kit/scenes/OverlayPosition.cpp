/*
 * Reads a position by trying the pixel rectangle first and the four-corner object second, and
 * writes it as the object. The rectangle test gives nothing instead of throwing, so a value of
 * another shape passes on to the corner reader, which reports errors with their path.
 */
#include "kit/scenes/OverlayPosition.h"

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"
#include "kit/scenes/Overlay.h"

namespace sorven {

using nlohmann::json;

namespace {

// The type is tested first because get<double>() throws on a value that is not a number.
bool isFiniteNumber(const json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

bool isPair(const json& value) {
    return value.is_array() && value.size() == 2 && isFiniteNumber(value[0]) && isFiniteNumber(value[1]);
}

std::optional<Rect> legacyRectangle(const json& value) {
    if (!value.is_array() || value.size() != 2 || !isPair(value[0]) || !isPair(value[1])) return std::nullopt;
    // [[0, 0], [1920, 1080]] becomes x 0, y 0, width 1920, height 1080, the whole output frame.
    return Rect::make(value[0][0].get<double>(), value[0][1].get<double>(), value[1][0].get<double>(),
                      value[1][1].get<double>());
}

Point corner(const JsonReader& reader, std::string_view key) {
    const JsonCodingPath at(reader.path(), key);
    const json& value = reader.require(key, "Array");
    if (!value.is_array()) throw at.typeMismatch("Array", value);
    if (value.size() != 2) throw at.dataCorrupted("Expected a point [x, y].");
    // The element paths carry the index, so a bad y is reported at index 1 of its corner.
    return Point{JsonReader::numberValue(value[0], JsonCodingPath(at, std::size_t{0})),
                 JsonReader::numberValue(value[1], JsonCodingPath(at, std::size_t{1}))};
}

bool isFinite(const Quad& quad) {
    for (const Point* p : {&quad.bottomLeft, &quad.bottomRight, &quad.topLeft, &quad.topRight})
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) return false;
    return true;
}

}  // namespace

Quad overlayPositionFromJson(const json& value, const JsonCodingPath& at) {
    if (const auto rectangle = legacyRectangle(value)) {
        // Huge pixel values overflow when normalised; such a corner could
        // not be written back.
        const Quad position(*rectangle, Overlay::streamBounds);
        if (!isFinite(position)) throw at.dataCorrupted("The rectangle does not fit the output frame's coordinates.");
        return position;
    }
    const JsonReader reader(value, at);
    // Separate statements fix the reading order, which call arguments would not; of several bad
    // corners the first one read is reported, starting with bottomLeft.
    const Point bottomLeft = corner(reader, "bottomLeft");
    const Point bottomRight = corner(reader, "bottomRight");
    const Point topLeft = corner(reader, "topLeft");
    const Point topRight = corner(reader, "topRight");
    return Quad(bottomLeft, bottomRight, topLeft, topRight);
}

json overlayPositionJson(const Quad& position) {
    json object;
    to_json(object, position);
    return object;
}

}  // namespace sorven
