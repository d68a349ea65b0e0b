// The resource files that ship with the core library (placeholder pictures
// and other images), installed in share/sorven of the prefix that holds the
// binary linking the library (bin/, lib/, or a plug-in's lib/sorven/ or
// lib/<triplet>/sorven/), or under the configured install prefix. The camera plug-in runs inside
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
    // The share/sorven folder of the prefix that holds a binary's folder:
    // the nearest of its first three ancestors that has one.
    static std::optional<std::filesystem::path> directoryAbove(const std::filesystem::path& binaryDirectory);
    // The same lookup in a given folder.
    static std::optional<std::filesystem::path> image(const std::filesystem::path& directory, const std::string& name);
};

}  // namespace sorven
