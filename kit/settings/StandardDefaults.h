// The application's standard defaults store: "settings.json" in the user's
// settings folder ($XDG_CONFIG_HOME/sorven), opened on first use and kept for
// the life of the process.
#pragma once

#include <filesystem>

#include "kit/platform/DefaultsStore.h"

namespace sorven {

DefaultsStore& standardDefaults();
std::filesystem::path standardDefaultsFile();

}  // namespace sorven
