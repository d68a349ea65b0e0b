#include "kit/timeline/ProjectFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "kit/core/Log.h"
#include "kit/platform/WriteAll.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

void removeStaleTemporaries(const std::filesystem::path& package) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(package, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.rfind(ProjectFileWriter::temporaryPrefix, 0) == 0) std::filesystem::remove(it->path(), error);
    }
}

}  // namespace

std::error_code ProjectFileWriter::write(const std::filesystem::path& package, std::string_view bytes) {
    std::error_code error;
    std::filesystem::create_directories(package, error);
    if (error) return error;
    removeStaleTemporaries(package);

    std::string temporary = (package / (std::string(temporaryPrefix) + "XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return lastError();
    error = writeAll(fd, bytes);
    if (!error && ::fchmod(fd, 0644) != 0) error = lastError();
    if (!error && ::fsync(fd) != 0) error = lastError();
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), (package / "proj.data").c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself lasts only once the folder is synced.
    const int folder = ::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return lastError();
    if (::fsync(folder) != 0) error = lastError();
    ::close(folder);
    return error;
}

std::error_code ProjectFileWriter::save(const Timeline& timeline) {
    auto folder = timeline.filePathURL();
    if (!folder) return std::make_error_code(std::errc::invalid_argument);
    std::string bytes;
    try {
        bytes = timeline.encode();
    } catch (const std::domain_error& failure) {
        Log::error(std::string("Could not encode the project: ") + failure.what());
        return std::make_error_code(std::errc::invalid_argument);
    }
    return write(*folder, bytes);
}

}  // namespace sorven
