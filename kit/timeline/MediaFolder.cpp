/*
 * Turns media names stored in a project into paths below its Media folder, and looks at, removes
 * or trashes what lies there. Resolving works on the text alone and touches no disk, so links are
 * a matter for the other functions. Most of those walk down from the Media folder one open
 * descriptor at a time, then act on the last part relative to its parent's descriptor. Trashing
 * makes that check first and then hands the full path to GIO.
 */
#include "kit/timeline/MediaFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <utility>

#include "kit/core/Log.h"

namespace sorven {

namespace {

void refuse(const std::string& name) {
    Log::warning("Ignoring a media name outside the project's Media folder: \"" + name + "\"", true);
}

// An owned descriptor that can be handed on.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping hands the old descriptor to `other`, which closes it when destroyed. In openParent
    // that is how each folder is closed once the next one is open.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The folder holding `file`, opened through real folders only (O_NOFOLLOW
// at every step from `mediaFolder` down); an invalid descriptor otherwise.
Fd openParent(const std::filesystem::path& mediaFolder, const std::filesystem::path& file) {
    auto relative = file.lexically_relative(mediaFolder);
    if (relative.empty() || *relative.begin() == "..") return Fd();
    Fd folder(::open(mediaFolder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return folder;
    auto parent = relative.parent_path();
    for (auto& step : parent) {
        Fd next(::openat(folder.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return next;
        folder = std::move(next);
    }
    return folder;
}

// Describes the item itself, even when it is a link. A missing item and one behind a linked folder
// both give nothing, and callers cannot tell them apart.
std::optional<struct stat> statBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file) {
    auto folder = openParent(mediaFolder, file);
    if (!folder) return std::nullopt;
    struct stat status {};
    if (::fstatat(folder.get(), file.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return status;
}

}  // namespace

std::optional<std::filesystem::path> resolveMediaName(const std::filesystem::path& mediaFolder,
                                                      const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    // System calls end a path at the first NUL, so the name checked and the file opened would
    // differ.
    if (name->empty() || name->find('\0') != std::string::npos) {
        refuse(*name);
        return std::nullopt;
    }
    // Normalising first leaves ".." only at the front, so looking at the first part is enough:
    // "a/../b.wav" becomes "b.wav" and passes, "a/../../b.wav" becomes "../b.wav" and is refused.
    // "a/" has no file name and "a/.." becomes ".", so both are refused.
    const std::filesystem::path relative = std::filesystem::path(*name).lexically_normal();
    if (relative.is_absolute() || relative.has_root_path() || relative.empty() || !relative.has_filename() ||
        *relative.begin() == ".." || relative == ".") {
        refuse(*name);
        return std::nullopt;
    }
    return mediaFolder / relative;
}

// False means only that no link was met: a file outside the folder or a missing part gives it too,
// so it does not show that the file exists.
bool reachedThroughLink(const std::filesystem::path& mediaFolder, const std::filesystem::path& file) {
    const auto relative = file.lexically_relative(mediaFolder);
    if (relative.empty() || *relative.begin() == "..") return false;
    auto step = mediaFolder;
    struct stat status {};
    if (::lstat(step.c_str(), &status) != 0) return false;
    if (S_ISLNK(status.st_mode)) return true;
    for (const auto& component : relative) {
        step /= component;
        if (::lstat(step.c_str(), &status) != 0) return false;
        if (S_ISLNK(status.st_mode)) return true;
    }
    return false;
}

bool itemBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file) {
    auto status = statBelow(mediaFolder, file);
    return status && (S_ISREG(status->st_mode) || S_ISLNK(status->st_mode));
}

bool regularFileBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file) {
    auto status = statBelow(mediaFolder, file);
    return status && S_ISREG(status->st_mode);
}

// The look and the removal use the same parent descriptor, so a folder renamed or replaced by a
// link in between cannot lead the removal elsewhere.
std::error_code removeBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file) {
    auto folder = openParent(mediaFolder, file);
    if (!folder) return {};
    struct stat status {};
    if (::fstatat(folder.get(), file.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    // ENOENT means the item went after it was looked at, which is the result wanted.
    if (::unlinkat(folder.get(), file.filename().c_str(), 0) != 0 && errno != ENOENT)
        return std::error_code(errno, std::generic_category());
    return {};
}

std::error_code trashBelow(const std::filesystem::path& mediaFolder, const std::filesystem::path& file) {
    if (!itemBelow(mediaFolder, file)) return {};
    GFile* item = g_file_new_for_path(file.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(item, nullptr, &error);
    g_object_unref(item);
    if (trashed) return {};
    // An item that vanished in the meantime counts as done. Any other failure becomes EIO, and
    // GIO's own message goes only to the debug log.
    const int code = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_FOUND ? 0 : EIO;
    if (error) {
        if (code != 0) Log::debug(std::string("Trash refused: ") + error->message);
        g_error_free(error);
    }
    return code == 0 ? std::error_code() : std::error_code(code, std::generic_category());
}

}  // namespace sorven
