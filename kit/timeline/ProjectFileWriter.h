// Writes a project's "proj.data" so that it is replaced whole or not at
// all: the bytes go to a temporary file in the package, which is synced and
// renamed over the project file, and the folder is synced after. A crash or
// a full disk leaves the previous file. Temporary files left by a crashed
// save are removed by the next one.
//
// Thread-safe: plain functions; the timeline manager calls them on its save
// queue, one save of a package at a time.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace sorven {

class Timeline;

class ProjectFileWriter {
public:
    // Temporary files are named ".proj.data.XXXXXX" in the package.
    static constexpr std::string_view temporaryPrefix = ".proj.data.";

    // Makes the package folder when missing and replaces its "proj.data"
    // with `bytes`.
    static std::error_code write(const std::filesystem::path& package, std::string_view bytes);
    // Encodes the timeline and writes it to its folder. A time that is not
    // finite fails the encoding (invalid_argument) and nothing is written.
    static std::error_code save(const Timeline& timeline);
};

}  // namespace sorven
