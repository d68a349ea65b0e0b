// The numbered kinds of every message exchanged between the phone, the
// application and the virtual camera. The kind alone decides how a body is
// written and read; numbers are contiguous from 0 and never reused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sorven {

enum class SorvenMessageType : std::uint32_t {
    invalid = 0,
    h264Data = 1,
    hevcData = 2,
    fileData = 3,
    rawPixelBuffer = 4,
    dalMessage = 5,
    clientVideoPipelineSettings = 6,
    generalSettings = 7,
    deviceInformation = 8,
    networkDevice = 9,
    requestNetworkDevice = 10,
    realtimeStats = 11,
    recordingLibrary = 12,
    response = 13,
    dalStats = 14,
    rawh264Data = 15,
    rawhevcData = 16,
    watchAction = 17,
};

inline constexpr std::size_t sorvenMessageTypeCount = 18;

// Every kind in number order, `invalid` first.
inline constexpr std::array<SorvenMessageType, sorvenMessageTypeCount> allSorvenMessageTypes = [] {
    std::array<SorvenMessageType, sorvenMessageTypeCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<SorvenMessageType>(i);
    return all;
}();

constexpr std::uint32_t rawValue(SorvenMessageType type) { return static_cast<std::uint32_t>(type); }

// Nothing for numbers past the last kind.
constexpr std::optional<SorvenMessageType> sorvenMessageTypeFromRawValue(std::uint32_t raw) {
    if (raw >= sorvenMessageTypeCount) return std::nullopt;
    return static_cast<SorvenMessageType>(raw);
}

// Kinds whose body is a fixed little-endian header plus the payload rather
// than a property list.
constexpr bool isPacked(SorvenMessageType type) {
    return type == SorvenMessageType::rawPixelBuffer || type == SorvenMessageType::rawh264Data ||
           type == SorvenMessageType::rawhevcData;
}

// The case name, e.g. "rawhevcData"; "unknown" for a number past the last kind.
std::string_view caseName(SorvenMessageType type);

}  // namespace sorven
