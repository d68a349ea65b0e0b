/*
 * Scans interleaved samples channel by channel and keeps the highest RMS and peak, with no state
 * between calls.
 */
#include "kit/live/audio/AudioLevels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sorven {

namespace {

float decibels(double amplitude) {
    // Written as a negation so that NaN, like zero, ends at the floor.
    if (!(amplitude > 0)) return AudioLevels::floorDecibels;
    return std::max(AudioLevels::floorDecibels, static_cast<float>(20.0 * std::log10(amplitude)));
}

}  // namespace

std::optional<AudioLevels> loudestChannelLevels(std::span<const float> interleaved, std::uint32_t channels) {
    if (channels == 0) return std::nullopt;
    // Integer division leaves out an incomplete last frame: 7 samples in 2 channels count as 3
    // frames.
    const std::size_t frames = interleaved.size() / channels;
    AudioLevels levels;
    for (std::uint32_t c = 0; c < channels; ++c) {
        double sumOfSquares = 0;
        double peak = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            const double sample = interleaved[f * channels + c];
            sumOfSquares += sample * sample;
            peak = std::max(peak, std::abs(sample));
        }
        // Without frames the division would be 0/0; zero leads to the floor instead.
        const double rms = frames > 0 ? std::sqrt(sumOfSquares / static_cast<double>(frames)) : 0.0;
        levels.averagePower = std::max(levels.averagePower, decibels(rms));
        levels.peakHold = std::max(levels.peakHold, decibels(peak));
    }
    return levels;
}

}  // namespace sorven
