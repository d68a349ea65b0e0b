// The microphone the user picked, remembered by its unique identifier with
// the name it had then (for showing while the device is absent).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kit/core/StructuredUserDefault.h"

namespace sorven {

struct SelectedAudioDevice {
    std::string uniqueID;
    std::string name;

    // Nothing when there is no device; capture devices are not built yet, so
    // the caller passes the device's identifier and localized name.
    static std::optional<SelectedAudioDevice> make(const std::optional<std::string>& uniqueID,
                                                   const std::string& localizedName);

    bool operator==(const SelectedAudioDevice&) const = default;
};

// {"uniqueID": text, "name": text}; both keys are required, others ignored.
void to_json(nlohmann::json& json, const SelectedAudioDevice& device);
void from_json(const nlohmann::json& json, SelectedAudioDevice& device);

template <>
inline constexpr bool isStructuredUserDefault<SelectedAudioDevice> = true;

}  // namespace sorven
