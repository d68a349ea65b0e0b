// The rules for the file names a project stores ("Media"-relative names of
// recordings and overlay images). Project files come from outside (scene
// packs, packages from a file browser), so a name is resolved lexically
// under the package's "Media" folder and refused when it could reach
// anything else; sub-folders of "Media" stay allowed. Removing and trashing
// never follow a link: every folder between "Media" and the item must be a
// real folder, and a link that is itself the item is what goes.
//
// Plain functions, safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace sorven {

// `mediaFolder` / `name` with `.` and `..` resolved; nothing for no name,
// and nothing (logged once per name) for an empty or absolute name, one
// holding NUL, or one that does not stay below `mediaFolder`.
std::optional<std::filesystem::path> resolveMediaName(const std::filesystem::path& mediaFolder,
                                                      const std::optional<std::string>& name);

// True when "Media" itself, a folder between it and `file` or `file` (a path
// from resolveMediaName) is a link. Readers refuse such names: a package
// from outside could otherwise make any file of the user's (or of /proc)
// play, show or export as its own. Parts that do not exist end the check.
bool reachedThroughLink(const std::filesystem::path& mediaFolder, const std::filesystem::path& file);

// True when `file` (a path from resolveMediaName) exists as a regular file
// or link reached through real folders only, "Media" included.
bool itemBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file);
// The same, and the item is a regular file (not a link).
bool regularFileBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file);

// Removes the item itself (a link, not its target) when `itemBelow`.
// Returns the failure; nothing happens and no error is given for a missing item.
std::error_code removeBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file);

// Moves the item to the user's Trash (the freedesktop one, with its
// ".trashinfo") when `itemBelow`; a missing item is no failure.
std::error_code trashBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file);

}  // namespace sorven
