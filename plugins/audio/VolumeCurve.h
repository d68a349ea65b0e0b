// The volume controls' curve between the scalar value (0 to 1) and decibels
// (-96 to +6): d = s x s x 102 - 96. Inputs are clamped to their range, and a
// value that is not a number counts as the range's lower end.
#pragma once

#include <cmath>

#include "plugins/audio/AudioConfiguration.h"

namespace sorven::audio {

inline float clampScalar(float scalar) {
    if (!(scalar >= 0.0f)) return 0.0f;  // also not-a-number
    return scalar > 1.0f ? 1.0f : scalar;
}

inline float clampDecibels(float decibels) {
    if (!(decibels >= kMinDB)) return kMinDB;
    return decibels > kMaxDB ? kMaxDB : decibels;
}

inline float scalarToDecibels(float scalar) {
    const float s = clampScalar(scalar);
    return s * s * (kMaxDB - kMinDB) + kMinDB;
}

inline float decibelsToScalar(float decibels) {
    const float d = clampDecibels(decibels);
    return std::sqrt((d - kMinDB) / (kMaxDB - kMinDB));
}

}  // namespace sorven::audio
