// The levels a microphone session publishes for each buffer: of the loudest
// channel, its average power (RMS) and its peak, in decibels relative to
// full scale. Computed from the samples themselves, so whatever a subscriber
// later does to the buffer's data (muting it) leaves them as they were.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sorven {

struct AudioLevels {
    // Silence reads as this floor rather than minus infinity.
    static constexpr float floorDecibels = -160.0f;

    float averagePower = floorDecibels;
    float peakHold = floorDecibels;
};

// Interleaved float frames of `channels` channels. Nothing without channels.
// The two values are maxima over the channels, each on its own.
std::optional<AudioLevels> loudestChannelLevels(std::span<const float> interleaved, std::uint32_t channels);

}  // namespace sorven
