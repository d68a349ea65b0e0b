// The resource files that ship with the core library (placeholder pictures
// and other images), installed in share/sorven beside the binary that links
// the library, or under the install prefix. The camera plug-in runs inside
// other programs, so a missing resource is logged and reported as nothing,
// never fatal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sorven {

class CoreResources {
public:
    // The resource folder, found once per process; nothing when there is none.
    static std::optional<std::filesystem::path> directory();
    // The image of that name ("<name>.png" in the resource folder), or nothing.
    static std::optional<std::filesystem::path> image(const std::string& name);
    // The same lookup in a given folder.
    static std::optional<std::filesystem::path> image(const std::filesystem::path& directory, const std::string& name);
};

}  // namespace sorven
