/*
 * Creates files that appear under their name only when complete, and never in place of another.
 * The content goes into a nameless file in the target folder, or a hidden one where that is not
 * supported, and is given its mode and synced before it is named. The last step fails if the name
 * has been taken meanwhile. Copying is the same path, with a fill step that reads from an open
 * source file.
 */
#include "kit/timeline/NewFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kit/platform/FileDescriptor.h"
#include "kit/platform/WriteAll.h"

namespace sorven {

namespace {

std::error_code newFileError() { return {errno, std::generic_category()}; }

// Gives the hidden file its name, never over another file; where the file
// system cannot rename that way, a link and an unlink do the same.
std::error_code nameWithoutReplacing(const std::string& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return newFileError();
    if (::link(from.c_str(), to.c_str()) != 0) return newFileError();
    ::unlink(from.c_str());
    return {};
}

std::error_code copyContents(int from, int to) {
    // Within the kernel where it can; the plain loop where it cannot
    // (another kind of file system, an older kernel).
    for (;;) {
        // Null offsets make the kernel move both files' own positions, so if it stops part way the
        // plain loop below carries on from there instead of starting again.
        const auto n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) return {};
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return newFileError();
        break;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const auto n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return newFileError();
        }
        if (auto error = writeAll(to, buffer.data(), static_cast<std::size_t>(n))) return error;
    }
}

}  // namespace

std::error_code writeNewFile(const std::filesystem::path& path, const std::function<std::error_code(int fd)>& fill,
                             mode_t mode) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ignored;
    // Looks at the name itself, so a dangling link counts as taken too. This only saves the work
    // of filling; the naming step decides.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
        return std::make_error_code(std::errc::file_exists);
    // A file without a name: nothing to take away if this process dies.
    std::string hidden;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        // These errors mean nameless files are not supported here. Others, such as a missing
        // folder or no permission, would stop the hidden file as well.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return newFileError();
        hidden = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
        // mkostemp writes the chosen letters over the X's, so `hidden` then holds the real name
        // for the rename or the unlink.
        fd = ::mkostemp(hidden.data(), O_CLOEXEC);
        if (fd < 0) return newFileError();
    }
    FileDescriptor file(fd);
    std::error_code error = fill ? fill(file.get()) : std::error_code();
    // The umask cuts the mode given to open, and mkostemp uses 0600, so the mode is set outright:
    // 0644 under a umask of 077 would otherwise end as 0600.
    if (!error && ::fchmod(file.get(), mode) != 0) error = newFileError();
    // Must come before the naming, or a crash could leave the final name on a file whose content
    // never reached the disk.
    if (!error && ::fsync(file.get()) != 0) error = newFileError();
    if (!error) {
        if (hidden.empty()) {
            // A nameless file is linked through its entry in /proc, which has to be followed to
            // reach the file itself.
            const std::string self = "/proc/self/fd/" + std::to_string(file.get());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
                error = newFileError();
        } else {
            error = nameWithoutReplacing(hidden, path);
        }
    }
    if (!file.reset() && !error) error = newFileError();
    if (error) {
        // Only the hidden file has a name to remove; a nameless one goes when its descriptor is
        // closed.
        if (!hidden.empty()) ::unlink(hidden.c_str());
        return error;
    }
    // The name lasts only once the folder is synced.
    if (FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); parent)
        ::fsync(parent.get());
    return {};
}

std::error_code copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // O_NONBLOCK keeps the open from waiting for a writer when `from` is a pipe. The kind is then
    // checked on the open descriptor, so it is the checked file that gets copied.
    FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source) return newFileError();
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return newFileError();
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    return writeNewFile(to, [&](int fd) { return copyContents(source.get(), fd); });
}

}  // namespace sorven
