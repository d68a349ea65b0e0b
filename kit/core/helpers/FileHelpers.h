// File-system conveniences shared by the media library, the recorders, the
// project storage and the library screen: existence tests, folder creation,
// sizes and dates, and name juggling. None throws; failures are logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorven {

// True when something (file or folder, through links) exists at the path.
bool fileExists(const std::filesystem::path& path);
// True when a folder exists at the path.
bool directoryExists(const std::filesystem::path& path);
// True when a folder exists at the path or was just made, with any missing
// parents; false, after logging, when it could not be made (a file in the way).
bool ensureDirectoryExists(const std::filesystem::path& path);

// A project package: a folder with the extension "sorven" (exactly).
bool isTimeline(const std::filesystem::path& path);

// The item's size in bytes (a link's own size, not its target's); nothing
// when there is no item or it cannot be read (logged once).
std::optional<std::uint64_t> fileSize(const std::filesystem::path& path);

// Sets the item's modification time; failures are logged.
void updateModificationDate(const std::filesystem::path& path, std::chrono::system_clock::time_point date);

// Same folder and extension, another base name.
std::filesystem::path replacingFilename(const std::filesystem::path& path, const std::string& baseName);
// The last path component without its extension.
std::string fileName(const std::filesystem::path& path);

// The sizes of everything below the folder added up, hidden items and
// folders' own sizes included. Links to folders are counted, not followed.
// Nothing when the folder cannot be listed; an error midway ends the count
// with what was summed so far.
std::optional<std::int64_t> directorySize(const std::filesystem::path& path);

// The path as an absolute file URL ("file:///a%20b/c"), as the logs show it.
std::string fileURLString(const std::filesystem::path& path);

}  // namespace sorven
