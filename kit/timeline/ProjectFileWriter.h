// Writes a project's "proj.data" so that it is replaced whole or not at
// all: the bytes go to a temporary file in the package, which is synced and
// renamed over the project file, and the folder is synced after. A crash or
// a full disk leaves the previous file. Temporary files left by a crashed
// save are removed by the next one.
//
// A package folder is made only for a project that never had one. One that
// was there and is gone (its disk unmounted, the folder moved away or
// deleted) is not made again: a project file without its media would land
// on whatever disk is underneath, and the save would look like a success.
// Such a save fails with `ProjectSaveError`, whose text tells the user.
//
// Thread-safe: plain functions; the timeline manager calls them on its save
// queue, one save of a package at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace sorven {

class Timeline;

enum class ProjectSaveError {
    // The package folder was on disk once and is not there now.
    packageGone = 1,
    // A new project's package cannot be made: the library folder it goes
    // into is not there.
    libraryGone,
};
const std::error_category& projectSaveErrorCategory();
std::error_code make_error_code(ProjectSaveError error);
// Why a save failed, without what the message promises of later saves:
// the words for changes that a quit keeps instead.
std::string projectSaveFailureCause(std::error_code error);

class ProjectFileWriter {
public:
    // Temporary files are named ".proj.data.XXXXXX" in the package.
    static constexpr std::string_view temporaryPrefix = ".proj.data.";

    // What a save does when the package folder is not there.
    enum class MissingPackage {
        // A new project's first save: the folder is made, in a folder that exists.
        make,
        // Any later save: the save fails.
        fail,
    };

    // Why a package may not be made in a folder (ProjectContext::newPackageRefused).
    using Refusal = std::function<std::error_code(const std::filesystem::path& folder)>;

    // Makes sure the package folder is there to write into, as `missing`
    // and `refused` say.
    static std::error_code preparePackage(const std::filesystem::path& package, MissingPackage missing,
                                          const Refusal& refused = {});
    // Replaces the package's "proj.data" with `bytes`.
    static std::error_code write(const std::filesystem::path& package, std::string_view bytes, MissingPackage missing);
    // Encodes the timeline and writes it to its folder, which is made only
    // when the timeline never had it (Timeline::hasPackage). A time that is
    // not finite fails the encoding (invalid_argument) and nothing is written.
    static std::error_code save(Timeline& timeline);
};

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::ProjectSaveError> : std::true_type {};
