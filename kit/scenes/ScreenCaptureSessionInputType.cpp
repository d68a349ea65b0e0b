/*
 * Implements the identity, comparison and JSON form of a screen source that is a display, a window
 * or none. Each function asks for the display case first, then the window case, and treats what is
 * left as none. Reading first settles which single case key is present and then decodes only the
 * value under it; errors carry the path to the offending value.
 */
#include "kit/scenes/ScreenCaptureSessionInputType.h"

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"

namespace sorven {

using nlohmann::json;

// The prefix keeps the cases apart, since a display and a window may share a number: 5 gives
// "display_5" or "window_5".
std::string ScreenCaptureSessionInputType::id() const {
    if (const auto* display = asDisplay()) return "display_" + std::to_string(display->id);
    if (const auto* window = asWindow()) return "window_" + std::to_string(window->id);
    return "none";
}

bool operator==(const ScreenCaptureSessionInputType& a, const ScreenCaptureSessionInputType& b) {
    if (const auto* left = a.asDisplay()) {
        const auto* right = b.asDisplay();
        // Once the left side is a display the answer is settled here; a right side of another case
        // yields a null pointer and so false.
        return right && left->id == right->id;
    }
    if (const auto* left = a.asWindow()) {
        const auto* right = b.asWindow();
        // Window 7 at 800 by 600 still equals itself after being moved or renamed, but not after
        // growing to 801 by 600, although id() is "window_7" throughout.
        return right && left->id == right->id && left->bounds.width() == right->bounds.width() &&
               left->bounds.height() == right->bounds.height();
    }
    return b.isNone();
}

bool operator<(const ScreenCaptureSessionInputType& a, const ScreenCaptureSessionInputType& b) {
    if (const auto* left = a.asDisplay()) {
        const auto* right = b.asDisplay();
        return right && left->id < right->id;
    }
    if (const auto* left = a.asWindow()) {
        const auto* right = b.asWindow();
        return right && left->id < right->id;
    }
    // The left side is none here, and none is less than nothing.
    return false;
}

bool ScreenCaptureSessionInputType::byCaseThenNumber(const ScreenCaptureSessionInputType& a,
                                                     const ScreenCaptureSessionInputType& b) {
    // Pairs compare by case first and number second: display 9 becomes (0, 9) and sorts before
    // window 2 as (1, 2), with none last as (2, 0). Two windows with the same number tie even when
    // their sizes make them unequal.
    auto rank = [](const ScreenCaptureSessionInputType& v) -> std::pair<int, std::uint32_t> {
        if (const auto* display = v.asDisplay()) return {0, display->id};
        if (const auto* window = v.asWindow()) return {1, window->id};
        return {2, 0};
    };
    return rank(a) < rank(b);
}

json ScreenCaptureSessionInputType::toJson() const {
    // Nested braces with a string key first become JSON objects, so display 3 is written as
    // {"display": {"id": 3}}.
    if (const auto* display = asDisplay()) return json{{"display", json{{"id", display->id}}}};
    if (const auto* window = asWindow()) {
        json inner = json::object();
        inner["id"] = window->id;
        inner["name"] = window->name;
        inner["ownerName"] = window->ownerName;
        inner["bounds"] = json::array({json::array({window->bounds.origin.x, window->bounds.origin.y}),
                                       json::array({window->bounds.size.width, window->bounds.size.height})});
        return json{{"window", std::move(inner)}};
    }
    return json{{"none", json::object()}};
}

namespace {

// [a, b] of two finite numbers.
std::pair<double, double> numberPair(const json& value, const JsonCodingPath& at) {
    if (!value.is_array()) throw at.typeMismatch("Array", value);
    // The count is checked before the elements are indexed; a list of three numbers is refused
    // rather than cut short.
    if (value.size() != 2)
        throw at.dataCorrupted("Expected two numbers but found " + std::to_string(value.size()) + ".");
    return {JsonReader::numberValue(value[0], JsonCodingPath(at, std::size_t{0})),
            JsonReader::numberValue(value[1], JsonCodingPath(at, std::size_t{1}))};
}

}  // namespace

ScreenCaptureSessionInputType ScreenCaptureSessionInputType::fromJson(const json& value, const JsonCodingPath& at) {
    const JsonReader reader(value, at);
    const bool hasDisplay = reader.contains("display");
    const bool hasWindow = reader.contains("window");
    const bool hasNone = reader.contains("none");
    // Adding up the three flags catches both wrong cases at once: an empty object gives 0, and
    // "display" beside "window" gives 2. Past this point exactly one key exists, so the find calls
    // below can be dereferenced.
    if (int(hasDisplay) + int(hasWindow) + int(hasNone) != 1)
        throw at.error(JsonDecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");

    if (hasDisplay) {
        const JsonCodingPath innerPath(at, "display");
        const JsonReader inner(*value.find("display"), innerPath);
        return display(inner.uint32("id"));
    }
    if (hasWindow) {
        const JsonCodingPath innerPath(at, "window");
        const JsonReader inner(*value.find("window"), innerPath);
        // Fields are read one by one in this order, so the first bad one is the one reported.
        const auto id = inner.uint32("id");
        auto name = inner.string("name");
        auto ownerName = inner.string("ownerName");
        const JsonCodingPath boundsPath(innerPath, "bounds");
        const json& bounds = inner.require("bounds", "Array");
        if (!bounds.is_array()) throw boundsPath.typeMismatch("Array", bounds);
        if (bounds.size() != 2)
            throw boundsPath.dataCorrupted("Expected [[x, y], [width, height]] but found " +
                                           std::to_string(bounds.size()) + " elements.");
        // The first pair is the origin and the second the size: [[10, 20], [800, 600]] gives x 10,
        // y 20, width 800 and height 600.
        const auto [x, y] = numberPair(bounds[0], JsonCodingPath(boundsPath, std::size_t{0}));
        const auto [width, height] = numberPair(bounds[1], JsonCodingPath(boundsPath, std::size_t{1}));
        return window(id, std::move(name), std::move(ownerName), Rect::make(x, y, width, height));
    }
    // The reader below is built and thrown away, so the value under "none" is checked only as far
    // as its constructor does; keys inside it are not read.
    const JsonCodingPath innerPath(at, "none");
    (void)JsonReader(*value.find("none"), innerPath);
    return none();
}

}  // namespace sorven
