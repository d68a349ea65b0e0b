/*
 * Names, locks and sweeps the movies that exports write. Writers hold a shared flock, and the
 * sweep asks for the exclusive one without waiting, so it backs off while a writer is active. The
 * locks last only as long as their descriptors stay open, so a caller must keep the returned
 * object until its writing is done. The name tests are strict because removeLeftovers deletes the
 * regular files they accept.
 */
#include "kit/timeline/ExportWorkFiles.h"

#include <fcntl.h>
#include <sys/file.h>

#include <functional>
#include <string_view>

#include "kit/core/Log.h"
#include "kit/platform/Uuid.h"
#include "kit/timeline/RecordingJournal.h"

namespace sorven {

namespace {

constexpr std::size_t uuidLength = 36;
constexpr std::string_view partialSuffix = ".partial";

// Lower-case digits are refused, so a file named with a lower-case UUID is not taken for an
// export's and stays.
bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool isUuidText(std::string_view text) {
    if (text.size() != uuidLength) return false;
    for (std::size_t i = 0; i < uuidLength; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isUpperHex(text[i])) return false;
    }
    return true;
}

// Creates the lock file at first use. O_NOFOLLOW makes the open fail if a link stands at that
// name, and O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock.
// Null when it cannot be opened.
std::unique_ptr<FileDescriptor> openLock(const std::filesystem::path& folder) {
    auto lock = std::make_unique<FileDescriptor>(
        ::open((folder / ExportWorkFiles::lockName).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    return *lock ? std::move(lock) : nullptr;
}

// Locks the folder itself, so no lock file has to be put beside the movies in it.
std::unique_ptr<FileDescriptor> openFolder(const std::filesystem::path& folder) {
    auto lock = std::make_unique<FileDescriptor>(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return *lock ? std::move(lock) : nullptr;
}

// Removes the regular files of `folder` that `matches` picks.
std::size_t removeEach(const std::filesystem::path& folder,
                       const std::function<bool(const std::filesystem::path&)>& matches) {
    std::error_code error;
    std::size_t removed = 0;
    // Bounded: a folder flooded with names is swept over several starts.
    std::size_t looked = 0;
    // Each entry counts towards the bound, matching or not. The increment sets error afresh before
    // the condition reads it, so failing to remove one file does not end the sweep.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end && looked < 100'000;
         it.increment(error), ++looked) {
        const auto& path = it->path();
        // symlink_status does not follow links, so a link with a matching name is left in place.
        if (!matches(path) || it->symlink_status(error).type() != std::filesystem::file_type::regular) continue;
        if (std::filesystem::remove(path, error)) ++removed;
    }
    return removed;
}

std::size_t removePartialMovies(const std::filesystem::path& folder) {
    auto lock = openFolder(folder);
    // The lock must stay in scope until removeEach is done; otherwise a writer could start in the
    // middle of the sweep.
    if (!lock || ::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) return 0;
    return removeEach(folder, ExportWorkFiles::isPartialMovie);
}

}  // namespace

bool ExportWorkFiles::isWorkFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // The length test comes first: exactly 36 + 4 = 40 characters, which also keeps the compare at
    // position 36 within the name.
    if (name.size() != uuidLength + 4 || name.compare(uuidLength, 4, ".mp4") != 0 ||
        !isUuidText(std::string_view(name).substr(0, uuidLength)))
        return false;
    std::error_code error;
    // Only a definite "not found" counts. If the note cannot be looked up for another reason, the
    // file is not called a work file and so is not deleted.
    return std::filesystem::symlink_status(RecordingJournal::pathFor(file), error).type() ==
           std::filesystem::file_type::not_found;
}

bool ExportWorkFiles::isPartialMovie(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // "." + at least one byte of name + "." + UUID + ".partial"
    if (name.size() < 1 + 1 + 1 + uuidLength + partialSuffix.size() || name.front() != '.' ||
        !name.ends_with(partialSuffix))
        return false;
    // For ".a.<UUID>.partial" the size is 47, so the UUID starts at 47 - 8 - 36 = 3 and the dot
    // before it is at 2. The length test above keeps this subtraction from wrapping.
    const std::size_t uuidStart = name.size() - partialSuffix.size() - uuidLength;
    return name[uuidStart - 1] == '.' && isUuidText(std::string_view(name).substr(uuidStart, uuidLength));
}

// Stays in the destination's folder, so the later rename does not cross file systems; the fresh
// UUID keeps two exports to the same destination apart.
std::filesystem::path ExportWorkFiles::partialMovieFor(const std::filesystem::path& destination) {
    return destination.parent_path() /
           ("." + destination.filename().string() + "." + makeUuidString() + std::string(partialSuffix));
}

std::unique_ptr<FileDescriptor> ExportWorkFiles::holdWhileExporting(const std::filesystem::path& folder) {
    auto lock = openLock(folder);
    // Without LOCK_NB this waits for a sweep under way to finish. On failure the result is an
    // empty descriptor, not a null pointer.
    if (!lock || ::flock(lock->get(), LOCK_SH) != 0) return std::make_unique<FileDescriptor>();
    return lock;
}

std::unique_ptr<FileDescriptor> ExportWorkFiles::holdFolder(const std::filesystem::path& folder) {
    auto lock = openFolder(folder);
    if (!lock || ::flock(lock->get(), LOCK_SH) != 0) return std::make_unique<FileDescriptor>();
    return lock;
}

std::size_t ExportWorkFiles::removeLeftovers(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t removed = 0;
    if (std::filesystem::is_directory(folder, error)) {
        if (auto lock = openLock(folder); lock && ::flock(lock->get(), LOCK_EX | LOCK_NB) == 0)
            removed += removeEach(folder, isWorkFile);
        removed += removePartialMovies(folder);
    }
    // The library's own folder, even before it has a processing folder.
    const auto around = folder.has_filename() ? folder.parent_path() : folder.parent_path().parent_path();
    // A path with a trailing slash has no file name, and its first parent is the folder itself,
    // hence the second step up: "/lib/.processing/" leads to "/lib". A bare relative name has an
    // empty parent, and nothing around it is swept.
    if (!around.empty()) removed += removePartialMovies(around);
    if (removed) Log::warning("Removed " + std::to_string(removed) + " movie(s) left by an unfinished export");
    return removed;
}

}  // namespace sorven
