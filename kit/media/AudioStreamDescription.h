// The description of an audio stream: sample rate, format (linear PCM or a
// compressed codec, by four-character code), format flags and the packet and
// frame geometry. It travels in audio format descriptions, audio formats and
// the virtual microphone's stream properties. Plain value.
#pragma once

#include <cstdint>

#include "kit/media/PixelFormat.h"

namespace sorven {

namespace AudioFormatID {
inline constexpr std::uint32_t linearPCM = fourCharCode("lpcm");
inline constexpr std::uint32_t aac = fourCharCode("aac ");
}  // namespace AudioFormatID

namespace AudioFormatFlags {
inline constexpr std::uint32_t isFloat = 1u << 0;
inline constexpr std::uint32_t isBigEndian = 1u << 1;
inline constexpr std::uint32_t isSignedInteger = 1u << 2;
inline constexpr std::uint32_t isPacked = 1u << 3;
inline constexpr std::uint32_t isAlignedHigh = 1u << 4;
inline constexpr std::uint32_t isNonInterleaved = 1u << 5;
inline constexpr std::uint32_t isNonMixable = 1u << 6;
}  // namespace AudioFormatFlags

struct AudioStreamDescription {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    // Interleaved: all channels of one frame; non-interleaved: one channel.
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;

    bool isLinearPCM() const { return formatID == AudioFormatID::linearPCM; }
    bool isInterleaved() const { return (formatFlags & AudioFormatFlags::isNonInterleaved) == 0; }

    // Packed native-endian 32-bit float linear PCM, the format of the
    // microphone path and the virtual microphone.
    static constexpr AudioStreamDescription float32(double sampleRate, std::uint32_t channels, bool interleaved) {
        const std::uint32_t frameBytes = interleaved ? 4 * channels : 4;
        return {sampleRate,
                AudioFormatID::linearPCM,
                AudioFormatFlags::isFloat | AudioFormatFlags::isPacked |
                    (interleaved ? 0u : AudioFormatFlags::isNonInterleaved),
                frameBytes,
                1,
                frameBytes,
                channels,
                32};
    }

    friend bool operator==(const AudioStreamDescription&, const AudioStreamDescription&) = default;
};

}  // namespace sorven
