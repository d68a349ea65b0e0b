/*
 * Turns a destination's byte capacity and a requested frame count into one pull from the HAL
 * buffer, then counts what the pull wrote.
 */
#include "kit/live/audio/AudioOutputCycle.h"

#include <algorithm>

namespace sorven {

std::uint32_t AudioOutputCycle::run(void* data, std::uint32_t capacity, std::uint64_t requested) noexcept {
    std::uint32_t frames = capacity / sizeof(float);
    if (requested > 0) frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, requested));
    // 8,192 bytes with no request fit 2,048 frames, cut here to 1,024.
    frames = std::min(frames, AudioOutputUnit::maxQuantum);
    AudioOutputBuffer destination{data, capacity, 0};
    buffer_.pull(frames, {&destination, 1});
    framesPlayed_.fetch_add(destination.size / sizeof(float), std::memory_order_relaxed);
    return destination.size;
}

}  // namespace sorven
