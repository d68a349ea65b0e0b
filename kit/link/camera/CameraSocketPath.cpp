#include "kit/link/camera/CameraSocketPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kit/core/Constants.h"
#include "kit/core/XdgPaths.h"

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
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

std::error_code CameraSocketPath::removeStaleSocket(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : lastError();
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return std::make_error_code(std::errc::file_exists);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return lastError();
    return {};
}

}  // namespace sorven
