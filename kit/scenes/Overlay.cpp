/*
 * Writes the two JSON keys that each overlay kind has in common and reads the id back.
 */
#include "kit/scenes/Overlay.h"

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"

namespace sorven {

void Overlay::encode(nlohmann::json& object) const {
    object["id"] = uuidToString(id_);
    object["type"] = std::string(type_.rawValue());
}

UuidBytes Overlay::decodeId(const JsonReader& reader) { return reader.uuid("id"); }

}  // namespace sorven
