// Removing what lies in the library's scratch and cache folders without ever
// following a link: a link is removed itself, never what it points to, and a
// folder swapped for a link while it is being emptied is refused rather than
// walked into. Works relative to open folder descriptors, so a path renamed
// underneath cannot redirect it.
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace sorven {

struct RemovalFailure {
    std::string path;  // relative to the folder the removal started in
    std::error_code error;
    std::string text() const { return path + ": " + error.message(); }
};

// The names in the open folder `folder` ("." and ".." left out), in directory
// order; nothing, with `error` set, when it cannot be read.
std::optional<std::vector<std::string>> folderEntryNames(int folder, std::error_code& error);

// Removes the entry `name` of the open folder `folder`, with everything below
// it when it is a folder. Stops at the first failure; what was removed
// before it stays removed.
std::optional<RemovalFailure> removeItemNoFollow(int folder, const std::string& name);

}  // namespace sorven
