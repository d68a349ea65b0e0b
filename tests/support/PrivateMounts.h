// A mount table private to the test process and its children, and a small
// file system on a folder that can be turned read-only and back: a disk
// that refuses writes with EROFS, which permissions cannot give a test that
// runs as root. Nobody else's view of the machine changes, and the mounts
// go with the process.
//
// `enterPrivateMountNamespace` must run while the process has one thread
// (the kernel refuses a thread that shares its file-system state): call it
// from a global's initializer of the test binary, and check its result in
// the test.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace sorven::test {

// Empty when the process now has mounts of its own, else why not.
inline std::string enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // Mounts made here must not travel back to the parent's table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private /: ") + std::strerror(errno);
    return {};
}

// A tmpfs of `size` on `folder` (created when missing), unmounted at the end.
class ScratchMount {
public:
    explicit ScratchMount(std::filesystem::path folder, const std::string& size = "256m") : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        const std::string options = "mode=0755,size=" + size;
        if (::mount("sorven-test", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            error_ = std::string("mount tmpfs: ") + std::strerror(errno);
    }
    ~ScratchMount() {
        if (error_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    // Empty when mounted.
    const std::string& error() const { return error_; }
    // Fails (false) while a file on it is open for writing.
    bool setReadOnly(bool readOnly) {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }

private:
    std::filesystem::path folder_;
    std::string error_;
};

}  // namespace sorven::test
