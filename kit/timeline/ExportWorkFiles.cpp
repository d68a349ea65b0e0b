#include "kit/timeline/ExportWorkFiles.h"

#include <fcntl.h>
#include <sys/file.h>

#include "kit/core/Log.h"
#include "kit/timeline/RecordingJournal.h"

namespace sorven {

namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::unique_ptr<FileDescriptor> openLock(const std::filesystem::path& folder) {
    auto lock = std::make_unique<FileDescriptor>(
        ::open((folder / ExportWorkFiles::lockName).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    return *lock ? std::move(lock) : nullptr;
}

}  // namespace

bool ExportWorkFiles::isWorkFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (name.size() != 36 + 4 || name.compare(36, 4, ".mp4") != 0) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !isUpperHex(name[i])) return false;
    }
    std::error_code error;
    return std::filesystem::symlink_status(RecordingJournal::pathFor(file), error).type() ==
           std::filesystem::file_type::not_found;
}

std::unique_ptr<FileDescriptor> ExportWorkFiles::holdWhileExporting(const std::filesystem::path& folder) {
    auto lock = openLock(folder);
    if (!lock || ::flock(lock->get(), LOCK_SH) != 0) return std::make_unique<FileDescriptor>();
    return lock;
}

std::size_t ExportWorkFiles::removeLeftovers(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return 0;
    auto lock = openLock(folder);
    if (!lock || ::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) return 0;
    std::size_t removed = 0;
    // Bounded: a folder flooded with names is swept over several starts.
    std::size_t looked = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end && looked < 100'000;
         it.increment(error), ++looked) {
        const auto& path = it->path();
        if (!isWorkFile(path) || it->symlink_status(error).type() != std::filesystem::file_type::regular) continue;
        if (std::filesystem::remove(path, error)) ++removed;
    }
    if (removed) Log::warning("Removed " + std::to_string(removed) + " movie(s) left by an unfinished export");
    return removed;
}

}  // namespace sorven
