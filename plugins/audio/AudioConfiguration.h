// The driver's fixed audio configuration and the names derived from the
// build constants, shared by the objects and the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorven::audio {

inline constexpr double kSampleRate = 44100.0;
// Frames in the loop-back ring; also the zero-time-stamp period.
inline constexpr std::uint32_t kRingBufferSize = 16384;
inline constexpr float kMinDB = -96.0f;
inline constexpr float kMaxDB = 6.0f;
// Channels beyond this are a broken build constant, not a device.
inline constexpr std::uint32_t kMaxChannels = 32;

// The device's unique identifier: the name with every space removed, then "_UID".
inline std::string deviceUID(std::string_view name) {
    std::string uid;
    for (char c : name)
        if (c != ' ') uid += c;
    return uid + "_UID";
}

inline std::string modelUID(std::string_view name) {
    std::string uid;
    for (char c : name)
        if (c != ' ') uid += c;
    return uid + "_ModelUID";
}

}  // namespace sorven::audio
