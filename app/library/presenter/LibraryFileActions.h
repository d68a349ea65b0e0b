// Renaming and deleting library entries on disk, confined to the library's
// root folder: a name from the rename dialog can only name a sibling of the
// file, a rename never replaces what is already there, and a deletion never
// follows a link out of the library.
//
// Any thread; blocking file-system calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace sorven::library {

// Bytes a file name may hold on the file systems the library lives on.
inline constexpr std::size_t maximumFileNameBytes = 255;

// The target of renaming `file` to `name` (without extension): the same
// folder and extension. Nothing when the name could leave the folder, hide
// the file, or is not a name at all.
std::optional<std::filesystem::path> renameTarget(const std::filesystem::path& file, const std::string& name);

// Moves `file` to `target` atomically, failing with EEXIST when something is
// already there (a project package moves as a whole folder).
std::error_code renameNoReplace(const std::filesystem::path& file, const std::filesystem::path& target);

// Removes the entry `file` of the folder `root` and all below it. Refused
// (EPERM) for anything that is not a direct entry of the root, links are
// removed, never followed.
std::error_code removeLibraryEntry(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace sorven::library
