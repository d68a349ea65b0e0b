#include "kit/link/camera/CameraSocketPath.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/core/Constants.h"
#include "kit/core/XdgPaths.h"
#include "kit/link/transport/TransportError.h"
#include "kit/platform/FileDescriptor.h"

namespace sorven {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

std::filesystem::path CameraSocketPath::directory() {
    auto runtime = xdgRuntimeDir();
    if (!runtime.empty()) return runtime / "sorven";
    return std::filesystem::path("/tmp") / ("sorven-" + std::to_string(::geteuid()));
}

std::filesystem::path CameraSocketPath::forConfiguredPath(const std::string& configuredPath) {
    auto name = std::filesystem::path(configuredPath).filename();
    if (name.empty() || name == "." || name == "..") name = defaultFileName;
    return directory() / name;
}

std::filesystem::path CameraSocketPath::current() {
    return forConfiguredPath(Constants::conditionalConstants().UnixSocketPath);
}

std::error_code CameraSocketPath::preparePrivateDirectory(const std::filesystem::path& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
    // lstat, not stat: a symbolic link planted in place of the directory
    // could lead anywhere.
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) return lastError();
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return make_error_code(TransportError::socketDirectoryNotPrivate);
    return {};
}

bool CameraSocketPath::isListenedOn(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe) return false;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    // A full accept queue still means somebody listens; refused means nobody.
    return errno == EAGAIN || errno == EINPROGRESS;
}

std::error_code CameraSocketPath::removeStaleSocket(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : lastError();
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return std::make_error_code(std::errc::file_exists);
    // Only a stale socket may go: taking a live one over would orphan the
    // instance that serves on it.
    if (isListenedOn(path)) return make_error_code(TransportError::socketInUse);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return lastError();
    return {};
}

}  // namespace sorven
