/*
 * Builds the remembered device from an optional identifier and converts it to and from a JSON
 * object with two text fields.
 */
#include "kit/settings/SelectedAudioDevice.h"

namespace sorven {

std::optional<SelectedAudioDevice> SelectedAudioDevice::make(const std::optional<std::string>& uniqueID,
                                                             const std::string& localizedName) {
    if (!uniqueID) return std::nullopt;
    return SelectedAudioDevice{*uniqueID, localizedName};
}

void to_json(nlohmann::json& json, const SelectedAudioDevice& device) {
    json = nlohmann::json{{"uniqueID", device.uniqueID}, {"name", device.name}};
}

void from_json(const nlohmann::json& json, SelectedAudioDevice& device) {
    // A missing key or a value that is not text throws, which UserDefault turns into nothing.
    device.uniqueID = json.at("uniqueID").get<std::string>();
    device.name = json.at("name").get<std::string>();
}

}  // namespace sorven
