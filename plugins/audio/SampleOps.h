// The three vector operations of the I/O cycle on 32-bit float samples:
// copy, clear and scale by a scalar. Plain loops over non-aliasing buffers,
// which the compiler vectorises; real-time safe.
#pragma once

#include <cstddef>

namespace sorven::audio {

inline void copySamples(const float* __restrict from, float* __restrict to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
}

inline void clearSamples(float* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = 0.0f;
}

inline void scaleSamples(float* samples, std::size_t count, float scalar) {
    for (std::size_t i = 0; i < count; ++i) samples[i] *= scalar;
}

}  // namespace sorven::audio
