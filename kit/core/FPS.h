// The frame rates every video path is built around: frame durations and the
// time scales of media times counted in frames come from here, so a rate is
// never written as a bare number twice.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace sorven {

enum class FPS {
    idle,                     // 1 frame per second
    standard,                 // phone video, the composed picture, the virtual camera
    artificialWindowSession,  // window capture
};

constexpr double rawValue(FPS fps) {
    switch (fps) {
        case FPS::idle: return 1;
        case FPS::standard: return 30;
        case FPS::artificialWindowSession: return 4;
    }
    return 1;
}

// Only an exact rate names a case: 29.97 is not `standard`.
constexpr std::optional<FPS> fpsFromRawValue(double value) {
    for (FPS fps : {FPS::idle, FPS::standard, FPS::artificialWindowSession})
        if (rawValue(fps) == value) return fps;
    return std::nullopt;
}

// Seconds per frame.
constexpr double frameDuration(FPS fps) { return 1.0 / rawValue(fps); }
constexpr std::int32_t timeScale(FPS fps) { return static_cast<std::int32_t>(rawValue(fps)); }
constexpr std::int64_t asInt(FPS fps) { return static_cast<std::int64_t>(rawValue(fps)); }
constexpr double asFloat64(FPS fps) { return rawValue(fps); }

}  // namespace sorven
