// What the diagnostics report says about the machine, gathered from the
// system's own sources — os-release, /proc, /sys and, when a display is
// there, the OpenGL renderer — and laid out as a profile: section keys
// ("SPSoftwareDataType", "SPHardwareDataType", ...) each holding an array of
// dictionaries. A section with nothing to say is left out. Reading never
// blocks longer than the tool time-out, and nothing it lacks stops it.
#pragma once

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "kit/platform/Clock.h"

namespace sorven {

class SystemProfile {
public:
    struct Sources {
        // Where /etc, /proc and /sys are found (another root in tests).
        std::filesystem::path root = "/";
        // Helper programs (the OpenGL renderer query) run only when allowed,
        // and each at most this long.
        bool runTools = true;
        Duration toolTimeout = std::chrono::seconds(3);
    };

    static nlohmann::json collect(const Sources& sources);
    static nlohmann::json collect() { return collect(Sources{}); }
};

}  // namespace sorven
