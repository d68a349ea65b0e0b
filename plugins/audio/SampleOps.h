// The three vector operations of the I/O cycle on 32-bit float samples:
// copy, clear and scale by a scalar. Real-time safe: no allocation, no lock.
// Copies and clears are the C library's; scaling runs in fixed blocks the
// compiler turns into vector instructions at the project's optimisation
// level, and is skipped at unity gain, where it would change no sample.
#pragma once

#include <cstddef>
#include <cstring>

namespace sorven::audio {

inline void copySamples(const float* from, float* to, std::size_t count) {
    if (count) std::memcpy(to, from, count * sizeof(float));
}

// All-zero bits are 0.0f.
inline void clearSamples(float* to, std::size_t count) {
    if (count) std::memset(to, 0, count * sizeof(float));
}

inline void scaleSamples(float* samples, std::size_t count, float scalar) {
    if (scalar == 1.0f) return;
    constexpr std::size_t block = 16;
    std::size_t i = 0;
    for (; i + block <= count; i += block)
        for (std::size_t j = 0; j < block; ++j) samples[i + j] *= scalar;
    for (; i < count; ++i) samples[i] *= scalar;
}

}  // namespace sorven::audio
