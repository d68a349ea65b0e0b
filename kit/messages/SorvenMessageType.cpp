/*
 * Finds a kind's name in a table indexed by its number, with a fallback for numbers outside the
 * table.
 */
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

std::string_view caseName(SorvenMessageType type) {
    // The order must follow the enum's numbers. A name left out would still compile, shifting the
    // later ones and leaving the last entry empty.
    static constexpr std::array<std::string_view, sorvenMessageTypeCount> names{
        "invalid",
        "h264Data",
        "hevcData",
        "fileData",
        "rawPixelBuffer",
        "dalMessage",
        "clientVideoPipelineSettings",
        "generalSettings",
        "deviceInformation",
        "networkDevice",
        "requestNetworkDevice",
        "realtimeStats",
        "recordingLibrary",
        "response",
        "dalStats",
        "rawh264Data",
        "rawhevcData",
        "watchAction",
    };
    const auto raw = rawValue(type);
    return raw < names.size() ? names[raw] : std::string_view("unknown");
}

}  // namespace sorven
