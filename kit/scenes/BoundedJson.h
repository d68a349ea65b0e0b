// Parsing JSON that comes from outside (project files, downloaded scene
// packs) within bounds: the text may not exceed a size and its arrays and
// objects may not nest deeper than a limit, checked before the parser
// builds anything. Invalid UTF-8 and malformed text are refused the same
// way, with a dataCorrupted JsonDecodingError.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonDecodingError.h"

namespace sorven {

struct JsonLimits {
    // A project of hundreds of scenes with many layers each is well below
    // a megabyte.
    std::size_t maximumBytes = 32 * 1024 * 1024;
    // A scene's deepest value (a phone lens inside its camera choice) sits
    // about ten levels below a project file's top.
    std::size_t maximumDepth = 64;
};

// Throws JsonDecodingError (dataCorrupted, at the document) when the text is
// too large, nests too deeply or is no valid JSON.
nlohmann::json parseBoundedJson(std::string_view text, const JsonLimits& limits = {});

}  // namespace sorven
