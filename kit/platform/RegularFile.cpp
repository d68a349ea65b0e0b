/*
 * Opens a path or a folder's entry without blocking, checks the open descriptor for a regular
 * file, puts it back into blocking mode and reads it in chunks up to a bound. Both readers share
 * `checkedRegularFile` and `readAll` and differ in the opening: one follows links, the other
 * starts from a folder descriptor and refuses a link as the entry. Failures travel through the
 * caller's `RegularFileFailure`, which is filled in before an empty result is returned and left as
 * it was on success. Irregular kinds become codes of one error category, whose message supplies
 * the reason text.
 */
#include "kit/platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace sorven {

namespace {

// Expects the mode of something that is not a regular file: S_IFREG has no case and would come out
// as `special`.
IrregularFile kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR: return IrregularFile::folder;
        case S_IFIFO: return IrregularFile::namedPipe;
        case S_IFSOCK: return IrregularFile::socket;
        case S_IFCHR: return IrregularFile::characterDevice;
        case S_IFBLK: return IrregularFile::blockDevice;
        default: return IrregularFile::special;
    }
}

class IrregularFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "sorven.irregularFile"; }
    std::string message(int value) const override {
        // The text for `special`, which also stands for a value outside the enum, as the switch
        // has no default.
        const char* kind = "a special file";
        switch (static_cast<IrregularFile>(value)) {
            case IrregularFile::folder: kind = "a folder"; break;
            case IrregularFile::namedPipe: kind = "a named pipe"; break;
            case IrregularFile::socket: kind = "a socket"; break;
            case IrregularFile::characterDevice: kind = "a character device"; break;
            case IrregularFile::blockDevice: kind = "a block device"; break;
            case IrregularFile::special: break;
            case IrregularFile::link: kind = "a link"; break;
        }
        return std::string(kind) + ", not a regular file";
    }
};

// A link keeps the ELOOP that O_NOFOLLOW gives; the other kinds report EINVAL, even where open
// itself failed with ENXIO.
RegularFileFailure irregular(IrregularFile kind) {
    const auto error = make_error_code(kind);
    return {kind == IrregularFile::link ? ELOOP : EINVAL, error.message(), error};
}

RegularFileFailure failureOf(int code) { return {code, std::strerror(code), {}}; }

// Non-blocking, so that opening a pipe nobody writes returns at once; a
// terminal never becomes our controlling one.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// `raw` as returned by open: a failure carries the errno of that call.
std::unique_ptr<FileDescriptor> checkedRegularFile(int raw, RegularFileFailure& failure);

// Opening a socket (or a device without a driver) fails with ENXIO before
// there is a descriptor to check: what `status` found at the path tells
// whether that is the reason, so it is named as the kind it is rather than
// passed off as a missing file.
void refusedOpen(int error, int statResult, const struct stat& status, RegularFileFailure& failure) {
    // `status` counts only if its stat succeeded; otherwise the errno of open is reported
    // unchanged.
    if (error == ENXIO && statResult == 0 && !S_ISREG(status.st_mode))
        failure = irregular(kindOf(status.st_mode));
    else
        failure = failureOf(error);
}

std::optional<std::string> readAll(const FileDescriptor& fd, std::size_t maxBytes, RegularFileFailure& failure);

}  // namespace

const std::error_category& irregularFileCategory() {
    // Error codes compare their categories by address, so there must be exactly one instance for
    // equal kinds to compare equal.
    static const IrregularFileCategory category;
    return category;
}

std::error_code make_error_code(IrregularFile kind) { return {static_cast<int>(kind), irregularFileCategory()}; }

std::unique_ptr<FileDescriptor> openRegularFile(const std::filesystem::path& path, RegularFileFailure& failure) {
    const int raw = ::open(path.c_str(), kOpenFlags);
    if (raw < 0) {
        // Saved first, because the stat below may overwrite errno.
        const int error = errno;
        struct stat status {};
        refusedOpen(error, ::stat(path.c_str(), &status), status, failure);
        return nullptr;
    }
    return checkedRegularFile(raw, failure);
}

namespace {

std::unique_ptr<FileDescriptor> checkedRegularFile(int raw, RegularFileFailure& failure) {
    if (raw < 0) {
        failure = failureOf(errno);
        return nullptr;
    }
    auto fd = std::make_unique<FileDescriptor>(raw);
    struct stat status {};
    if (::fstat(fd->get(), &status) != 0) {
        failure = failureOf(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        failure = irregular(kindOf(status.st_mode));
        return nullptr;
    }
    // O_NONBLOCK was needed for the open only. The flags are read first so that F_SETFL drops that
    // one bit and keeps the rest.
    const int flags = ::fcntl(fd->get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = failureOf(errno);
        return nullptr;
    }
    return fd;
}

std::optional<std::string> readAll(const FileDescriptor& fd, std::size_t maxBytes, RegularFileFailure& failure) {
    std::string bytes;
    // The size is only a hint that saves reallocations, capped at the bound so a huge file cannot
    // make it reserve more. If fstat fails or reports 0, as it does for many /proc files, the loop
    // still reads to the end.
    if (struct stat status{}; ::fstat(fd.get(), &status) == 0 && status.st_size > 0)
        bytes.reserve(std::min(static_cast<std::size_t>(status.st_size), maxBytes));
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        // A signal came before any data was read; nothing is lost by trying again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = failureOf(errno);
            return std::nullopt;
        }
        if (n == 0) return bytes;
        // `bytes` never exceeds maxBytes, so the subtraction cannot wrap, while a sum could
        // overflow. With maxBytes 100000, a first chunk of 65536 leaves 34464: a second read of
        // 34464 still fits, and one of 34465 is refused before it is appended.
        if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) {
            failure = {EFBIG, "larger than " + std::to_string(maxBytes) + " bytes", {}};
            return std::nullopt;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           RegularFileFailure& failure) {
    const auto fd = openRegularFile(path, failure);
    if (!fd) return std::nullopt;
    return readAll(*fd, maxBytes, failure);
}

std::optional<std::string> readRegularFileIn(const std::filesystem::path& folder, const std::string& name,
                                             std::size_t maxBytes, RegularFileFailure& failure) {
    // A slash or `..` could lead out of the folder, and an empty name or `.` names no entry in it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        failure = failureOf(EINVAL);
        return std::nullopt;
    }
    // O_PATH gives a descriptor that only serves as a starting point, so the folder need not be
    // readable. The open and the status check below both start from this same folder, even if its
    // path is renamed or replaced in between.
    const FileDescriptor directory(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        failure = failureOf(errno);
        return std::nullopt;
    }
    const int raw = ::openat(directory.get(), name.c_str(), kOpenFlags | O_NOFOLLOW);
    if (raw < 0 && errno == ELOOP) {
        failure = irregular(IrregularFile::link);
        return std::nullopt;
    }
    if (raw < 0) {
        const int error = errno;
        struct stat status {};
        // Looks at the entry itself rather than a link's target, to match the O_NOFOLLOW of the
        // open.
        refusedOpen(error, ::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW), status, failure);
        return std::nullopt;
    }
    const auto fd = checkedRegularFile(raw, failure);
    if (!fd) return std::nullopt;
    return readAll(*fd, maxBytes, failure);
}

}  // namespace sorven
