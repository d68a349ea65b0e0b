/*
 * Turns an encoded project into the package's project file, and decides beforehand whether the
 * package folder may be created. `save` encodes the timeline and, for a project without a package,
 * lets `preparePackage` consult the library's refusal; `write` checks the folder again, clears
 * leftovers and does the replacement. Failures travel as `std::error_code`, with a category here
 * that supplies the user's text. Two writes to one package must not overlap, since each begins by
 * deleting temporaries.
 */
#include "kit/timeline/ProjectFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "kit/core/Log.h"
#include "kit/platform/WriteAll.h"
#include "kit/scenes/library/LibraryError.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

void removeStaleTemporaries(const std::filesystem::path& package) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(package, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        // A removal that fails does not end the sweep: `increment` sets `error` afresh before the
        // loop tests it.
        if (name.rfind(ProjectFileWriter::temporaryPrefix, 0) == 0) std::filesystem::remove(it->path(), error);
    }
}

std::error_code occupiedFolder(const std::filesystem::path& folder) {
    struct stat status {};
    // `stat` follows links, so a link to a folder passes. A path that does not exist gives no
    // error here; `preparePackage` answers for that case afterwards.
    if (::stat(folder.c_str(), &status) != 0) {
        if (errno == ELOOP) return LibraryError::linkLoop;
        return {};
    }
    if (!S_ISDIR(status.st_mode)) return LibraryError::notAFolder;
    return {};
}

constexpr const char* projectLaterSaves =
    " Your changes stay open here and are saved once the folder is back; should Sorven quit before, they are "
    "kept for its next start to put back.";

std::string projectSaveCause(ProjectSaveError error) {
    switch (error) {
        case ProjectSaveError::packageGone:
            return "The project's folder is no longer there: its disk may have been removed, or the folder moved or "
                   "deleted.";
        case ProjectSaveError::libraryGone: return make_error_code(LibraryError::gone).message();
    }
    return "The project could not be saved.";
}

class ProjectSaveErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "sorven.projectSave"; }
    std::string message(int value) const override {
        return projectSaveCause(static_cast<ProjectSaveError>(value)) + projectLaterSaves;
    }
};

}  // namespace

const std::error_category& projectSaveErrorCategory() {
    // Error categories compare by address, so a single instance must serve every code;
    // `projectSaveFailureCause` relies on that comparison.
    static const ProjectSaveErrorCategory category;
    return category;
}

std::error_code make_error_code(ProjectSaveError error) {
    return {static_cast<int>(error), projectSaveErrorCategory()};
}

std::string projectSaveFailureCause(std::error_code error) {
    if (error.category() == projectSaveErrorCategory())
        return projectSaveCause(static_cast<ProjectSaveError>(error.value()));
    return error.message();
}

std::error_code ProjectFileWriter::preparePackage(const std::filesystem::path& package, MissingPackage missing,
                                                  const Refusal& refused) {
    std::error_code error;
    const auto status = std::filesystem::status(package, error);
    if (std::filesystem::is_directory(status)) return {};
    if (std::filesystem::exists(status)) return std::make_error_code(std::errc::not_a_directory);
    // Something else in the library folder's place is said for what it is,
    // not taken for a disk that went away.
    if (auto occupied = occupiedFolder(package.parent_path())) return occupied;
    if (missing == MissingPackage::fail) return ProjectSaveError::packageGone;
    // Only the package itself: a library folder that is gone stays gone.
    if (!std::filesystem::is_directory(package.parent_path(), error)) return ProjectSaveError::libraryGone;
    // A bare mount point is a folder too: the library knows it is not its own.
    if (refused) {
        const auto refusal = refused(package.parent_path());
        // The library's own `gone` becomes the save error, whose message adds what happens to the
        // unsaved changes; other refusals pass through unchanged.
        if (refusal == LibraryError::gone) return ProjectSaveError::libraryGone;
        if (refusal) return refusal;
    }
    if (::mkdir(package.c_str(), 0755) != 0 && errno != EEXIST) return lastError();
    return {};
}

std::error_code ProjectFileWriter::write(const std::filesystem::path& package, std::string_view bytes,
                                         MissingPackage missing) {
    if (auto error = preparePackage(package, missing)) return error;
    // The folder can go while the file is written: that is the same loss as
    // finding it gone, and said the same way.
    const auto gone = [&](std::error_code error) -> std::error_code {
        std::error_code ignored;
        // If the package is deleted just before `mkostemp`, that call fails with ENOENT and, under
        // `fail`, the caller gets `packageGone`. While the package still exists, the original
        // error is kept.
        if (missing == MissingPackage::fail && error == std::errc::no_such_file_or_directory &&
            !std::filesystem::exists(package, ignored))
            return ProjectSaveError::packageGone;
        return error;
    };
    std::error_code error;
    removeStaleTemporaries(package);

    std::string temporary = (package / (std::string(temporaryPrefix) + "XXXXXX")).string();
    // `mkostemp` overwrites the six X's in the string's own buffer, so `temporary` then holds the
    // real name that the rename and the unlink use.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return gone(lastError());
    error = writeAll(fd, bytes);
    // `mkostemp` creates the file with mode 0600, so the wider mode is set before the file takes
    // its final name.
    if (!error && ::fchmod(fd, 0644) != 0) error = lastError();
    // The bytes must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!error && ::fsync(fd) != 0) error = lastError();
    // The descriptor is closed whatever failed before, and an error from closing counts only when
    // there is no earlier one, so the first cause is reported.
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), (package / "proj.data").c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return gone(error);
    }
    // The rename itself lasts only once the folder is synced.
    const int folder = ::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return gone(lastError());
    if (::fsync(folder) != 0) error = lastError();
    ::close(folder);
    return error;
}

std::error_code ProjectFileWriter::save(Timeline& timeline) {
    auto folder = timeline.filePathURL();
    if (!folder) return std::make_error_code(std::errc::invalid_argument);
    std::string bytes;
    try {
        bytes = timeline.encode();
    } catch (const std::domain_error& failure) {
        Log::error(std::string("Could not encode the project: ") + failure.what());
        return std::make_error_code(std::errc::invalid_argument);
    }
    // `write` passes no refusal to `preparePackage`, so the library has to be asked here. This
    // call makes the folder, and `write` then finds it there.
    if (!timeline.hasPackage())
        if (auto error = preparePackage(*folder, MissingPackage::make, timeline.context()->newPackageRefused))
            return error;
    auto error = write(*folder, bytes, timeline.hasPackage() ? MissingPackage::fail : MissingPackage::make);
    // Only a write that succeeded is reported, so a failed first save does not tell the timeline
    // that it has a package.
    if (!error) timeline.packageWasWritten();
    return error;
}

}  // namespace sorven
