#include "kit/timeline/PartialMovie.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "kit/core/Log.h"
#include "kit/timeline/ExportWorkFiles.h"

namespace sorven {

namespace {

std::error_code errnoError() { return {errno, std::generic_category()}; }

std::error_code syncFile(const std::filesystem::path& file, int flags) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | flags));
    if (!fd) return errnoError();
    if (::fsync(fd.get()) != 0) return errnoError();
    return {};
}

// A name taken since the export began fails the move instead of being
// overwritten.
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return errnoError();
    // A file system without the no-replace flag: check, then move.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return std::make_error_code(std::errc::file_exists);
    if (::rename(from.c_str(), to.c_str()) != 0) return errnoError();
    return {};
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

PartialMovie::PartialMovie(std::filesystem::path destination)
    : destination_(std::move(destination)),
      partial_(ExportWorkFiles::partialMovieFor(destination_)),
      folderLock_(ExportWorkFiles::holdFolder(folderOf(destination_))) {}

PartialMovie::~PartialMovie() {
    if (!published_) discard();
}

std::error_code PartialMovie::publish() {
    if (published_) return {};
    if (auto error = syncFile(partial_, O_NOFOLLOW)) return error;
    if (auto error = moveWithoutReplacing(partial_, destination_)) return error;
    published_ = true;
    // The rename itself lasts only once the folder is synced; the movie is
    // whole under its name either way.
    if (auto error = syncFile(folderOf(destination_), O_DIRECTORY))
        Log::warning("Could not sync the folder of " + destination_.string() + ": " + error.message());
    return {};
}

void PartialMovie::discard() {
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
}

}  // namespace sorven
