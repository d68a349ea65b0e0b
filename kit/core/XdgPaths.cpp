/*
 * Resolves each directory from its environment variable, falling back to a folder under the home
 * directory where one is defined.
 */
#include "kit/core/XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace sorven {

namespace {
// The XDG rules ignore relative paths in these variables.
std::filesystem::path absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // Unset, empty and relative values all give an empty path, which the callers take as not set.
    if (!v || !*v || v[0] != '/') return {};
    return v;
}
}  // namespace

std::filesystem::path homeDirectory() {
    if (auto home = absoluteEnv("HOME"); !home.empty()) return home;
    // The password database answers when HOME is unusable; the root folder is the last resort.
    if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::filesystem::path xdgConfigHome() {
    auto p = absoluteEnv("XDG_CONFIG_HOME");
    return p.empty() ? homeDirectory() / ".config" : p;
}

std::filesystem::path xdgDataHome() {
    auto p = absoluteEnv("XDG_DATA_HOME");
    return p.empty() ? homeDirectory() / ".local" / "share" : p;
}

std::filesystem::path xdgCacheHome() {
    auto p = absoluteEnv("XDG_CACHE_HOME");
    return p.empty() ? homeDirectory() / ".cache" : p;
}

// Has no fallback, so callers must check for empty before appending a name, or the result would be
// a relative path.
std::filesystem::path xdgRuntimeDir() { return absoluteEnv("XDG_RUNTIME_DIR"); }

}  // namespace sorven
