// The XDG base directories that stand in for the user's Library folders.
#pragma once

#include <filesystem>

namespace sorven {

std::filesystem::path homeDirectory();
std::filesystem::path xdgConfigHome();  // settings
std::filesystem::path xdgDataHome();    // the media library
std::filesystem::path xdgCacheHome();   // caches that may be thrown away
std::filesystem::path xdgRuntimeDir();  // sockets; empty when unset

}  // namespace sorven
