#include "support/SharedClips.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/TestSupport.h"

namespace sorven::test {

namespace {

// FNV-1a rather than std::hash: every process of the run must find the
// same name for the same arguments.
std::string nameOf(const std::string& arguments) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : arguments) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

std::string withExtension(const std::string& name, const std::string& extension) {
    return extension.empty() ? name : name + "." + extension;
}

// An exclusive flock, held while the object lives. Each object opens the
// file itself, so threads of one process wait for each other as processes do.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
        if (fd_ < 0) return;
        int locked;
        do locked = ::flock(fd_, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ExclusiveLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

std::filesystem::path sharedClipFolder() {
    if (const char* run = std::getenv("SORVEN_TEST_TMP"); run && *run)
        return std::filesystem::path(run) / "shared-clips";
    // A binary run by hand shares its clips among its own cases only and
    // leaves nothing behind.
    static const TempDir own;
    return own.path();
}

std::filesystem::path sharedClipIn(const std::filesystem::path& folder, const std::string& ffmpeg,
                                   const std::string& ffmpegArguments, const std::string& extension) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string name = nameOf(ffmpegArguments);
    const auto clip = folder / withExtension(name, extension);
    const ExclusiveLock lock(folder / (name + ".lock"));
    if (!lock.held()) {
        std::fprintf(stderr, "shared clip: cannot lock %s\n", (folder / (name + ".lock")).c_str());
        return {};
    }
    if (std::filesystem::exists(clip, error)) return clip;
    // Only a finished clip is ever under the clip's name: a process that
    // dies while encoding leaves a partial file the next one writes over.
    const auto partial = folder / withExtension(name + ".partial", extension);
    const std::string command = ffmpeg + " -nostdin -v error -y " + ffmpegArguments + " '" + partial.string() + "'";
    const int status = std::system(command.c_str());
    if (status == 0) std::filesystem::rename(partial, clip, error);
    if (status != 0 || error) {
        std::filesystem::remove(partial, error);
        std::fprintf(stderr, "shared clip: could not make %s with: %s\n", clip.c_str(), command.c_str());
        return {};
    }
    return clip;
}

std::filesystem::path sharedClip(const std::string& ffmpegArguments, const std::string& extension) {
    return sharedClipIn(sharedClipFolder(), "ffmpeg", ffmpegArguments, extension);
}

bool copySharedClip(const std::string& ffmpegArguments, const std::filesystem::path& destination) {
    std::string extension = destination.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    const auto clip = sharedClip(ffmpegArguments, extension);
    if (clip.empty()) return false;
    std::error_code error;
    std::filesystem::copy_file(clip, destination, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "shared clip: cannot copy %s to %s: %s\n", clip.c_str(), destination.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace sorven::test
