// Reading an image or text layer's "position": the Quad object of four
// corners, or the rectangle [[x, y], [width, height]] in output pixels that
// layers once stored, converted against Overlay::streamBounds. Only the
// Quad form is ever written.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "kit/core/Quad.h"

namespace sorven {

class JsonCodingPath;

// Throws JsonDecodingError when the value is neither form.
Quad overlayPositionFromJson(const nlohmann::json& value, const JsonCodingPath& at);
nlohmann::json overlayPositionJson(const Quad& position);

}  // namespace sorven
