// Keeps every export of a library waiting at its start, as another process
// exporting into the same library would: exports take a shared lock on the
// processing folder's lock file before they write anything, and this holds
// it alone until released. A test that needs an export under way while it
// works the application holds one this way instead of hoping the export is
// slow enough.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace sorven::test {

class HeldExports {
public:
    // `library` is the application's library folder, which must exist.
    explicit HeldExports(const std::filesystem::path& library) {
        const auto folder = library / ".processing";
        std::error_code ignored;
        std::filesystem::create_directory(folder, ignored);
        fd_ = ::open((folder / ".exports.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) release();
    }
    ~HeldExports() { release(); }
    HeldExports(const HeldExports&) = delete;
    HeldExports& operator=(const HeldExports&) = delete;

    bool holding() const { return fd_ >= 0; }
    // The waiting exports go on.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace sorven::test
