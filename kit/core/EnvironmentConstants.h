// The deliverables' build constants. Fixed values are part of the build; the
// service keys and endpoints are settings read at start-up from the shipped
// "environment.json" (overridable per user), so none is compiled into a
// plug-in and an operator can switch a service off with an empty value.
#pragma once

#include <filesystem>
#include <vector>

#include "kit/core/Constants.h"

namespace sorven {

struct EnvironmentConstants : ConditionalConstants {
    // Fixed values plus the settings found in `configurationFiles()`.
    EnvironmentConstants();
    // Fixed values plus the settings of the given files, later files winning.
    explicit EnvironmentConstants(const std::vector<std::filesystem::path>& files);

    // The shipped file (beside the running binary or library, then the
    // install prefix) followed by the user's override in the config home.
    static std::vector<std::filesystem::path> configurationFiles();
};

}  // namespace sorven
