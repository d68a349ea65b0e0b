/*
 * Deletes an entry of an open folder, descending into it when it is itself a folder.
 * removeItemNoFollow opens each level relative to its parent's descriptor, gets the names from
 * folderEntryNames, calls itself for each and then removes the emptied folder. The first failure
 * ends the whole descent and travels back up, gaining one path component per level.
 */
#include "kit/scenes/library/ItemRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "kit/platform/FileDescriptor.h"

namespace sorven {

namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::optional<std::vector<std::string>> folderEntryNames(int folder, std::error_code& error) {
    error.clear();
    // The directory stream takes its own descriptor, so closing it leaves
    // the caller's open.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error = lastError();
        return std::nullopt;
    }
    // On success the stream owns the copy and closedir closes it; on failure the copy still has to
    // be closed here.
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        error = lastError();
        ::close(copy);
        return std::nullopt;
    }
    ::rewinddir(dir);  // a duplicate shares the original's position
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; errno, cleared beforehand, tells the
    // two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) error = lastError();
    ::closedir(dir);
    if (error) return std::nullopt;
    return names;
}

std::optional<RemovalFailure> removeItemNoFollow(int folder, const std::string& name) {
    if (::unlinkat(folder, name.c_str(), 0) == 0) return std::nullopt;
    // Linux answers EISDIR for a folder; POSIX allows EPERM.
    if (errno != EISDIR && errno != EPERM) return RemovalFailure{name, lastError()};
    // The open fails if a link or a plain file has the name by now, and that failure is what gets
    // reported.
    FileDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) return RemovalFailure{name, lastError()};
    std::error_code error;
    const auto names = folderEntryNames(inner.get(), error);
    if (!names) return RemovalFailure{name, error};
    for (const auto& child : *names) {
        if (auto failure = removeItemNoFollow(inner.get(), child)) {
            // A failure on "c" inside "a/b" starts as "c", becomes "b/c" and reaches the caller as
            // "a/b/c".
            failure->path = name + "/" + failure->path;
            return failure;
        }
    }
    inner.reset();
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return RemovalFailure{name, lastError()};
    return std::nullopt;
}

}  // namespace sorven
