/*
 * Keeps a recording's two folders open by descriptor, so that later steps can tell whether their
 * paths still lead to the same folders. Everything starts with hold; the checks, the route to the
 * movie and the making of missing folders then work from the descriptors it took. keepRecording
 * stands apart: it takes a movie path and the vanished disks as arguments and tries the keeping
 * places in turn.
 */
#include "kit/timeline/recording/RecordingFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "kit/core/helpers/NameCounter.h"
#include "kit/timeline/RecordingJournal.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

// Inode numbers repeat between file systems, so the device must match too.
bool sameFolder(const struct stat& a, const struct stat& b) {
    return S_ISDIR(a.st_mode) && S_ISDIR(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

// A failed open is stored as an invalid descriptor, which there() then reports as gone.
std::shared_ptr<const RecordingFolders::Held> RecordingFolders::holdFolder(const fs::path& path) {
    return std::make_shared<Held>(path, ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

RecordingFolders::Held::Held(fs::path held, int fd) : path(std::move(held)), folder(fd) {
    if (folder) mount = DiskMount::of(path);
}

bool RecordingFolders::Held::there() const {
    struct stat byPath {};
    struct stat byFolder {};
    return folder && ::stat(path.c_str(), &byPath) == 0 && ::fstat(folder.get(), &byFolder) == 0 &&
           sameFolder(byPath, byFolder);
}

RecordingFolders RecordingFolders::hold(const fs::path& movie, const fs::path& destination) {
    RecordingFolders folders;
    folders.work_ = holdFolder(fs::absolute(movie).parent_path());
    folders.destinationFolder_ = fs::absolute(destination).parent_path();
    fs::path existing = folders.destinationFolder_;
    // Climbs to the nearest folder that exists: for /a/b/Media/x.mp4 with b missing, /a is held.
    // The root ends the climb.
    std::error_code error;
    while (existing.has_relative_path() && !fs::is_directory(existing, error)) existing = existing.parent_path();
    folders.destination_ = holdFolder(existing);
    return folders;
}

bool RecordingFolders::workFolderThere() const { return work_ && work_->there(); }

bool RecordingFolders::destinationThere() const { return destination_ && destination_->there(); }

fs::path RecordingFolders::reachable(const fs::path& movie) const {
    if (!work_ || !work_->folder || workFolderThere()) return movie;
    // This path works only in this process and while the descriptor stays open, so the folders
    // must outlive its use.
    return fs::path("/proc/self/fd") / std::to_string(work_->folder.get()) / movie.filename();
}

std::vector<VanishedPlace> RecordingFolders::vanishedDisks() const {
    std::vector<VanishedPlace> vanished;
    for (const auto& held : {work_, destination_}) {
        if (held && held->mount && !held->mount->there()) vanished.push_back(held->mount->vanished());
    }
    return vanished;
}

std::error_code RecordingFolders::makeDestinationFolder() const {
    if (!destinationThere()) return std::make_error_code(std::errc::no_such_file_or_directory);
    // The folders below the held one, made through it, never by a path that
    // may lead elsewhere by now.
    std::vector<fs::path> missing;
    // When the held folder is the destination folder itself, the relative path is "." and nothing
    // is missing.
    for (auto below = destinationFolder_.lexically_relative(destination_->path); const auto& part : below)
        if (part != ".") missing.push_back(part);
    // A duplicate, because each step down closes its parent and the held descriptor must stay
    // open.
    auto parent = std::make_shared<FileDescriptor>(::dup(destination_->folder.get()));
    for (const auto& part : missing) {
        // A folder that appeared meanwhile is accepted, but the open below refuses a file or
        // symbolic link of that name.
        if (::mkdirat(parent->get(), part.c_str(), 0755) != 0 && errno != EEXIST) return lastError();
        auto next = std::make_shared<FileDescriptor>(
            ::openat(parent->get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!*next) return lastError();
        parent = std::move(next);
    }
    return {};
}

std::vector<KeepingPlace> keptRecordingsPlaces() { return standardKeepingPlaces("Kept recordings"); }

KeepingOutcome keepRecording(const std::vector<KeepingPlace>& places, const std::vector<VanishedPlace>& vanished,
                             const fs::path& movie, const fs::path& destination) {
    // For /p/Demo.x/Media/cam.mp4 the kept name is "Demo cam.mp4".
    const auto project = destination.parent_path().parent_path().stem().string();
    const auto name = (project.empty() ? std::string() : project + " ") + destination.filename().string();
    return keepInFirstPlace(places, vanished, [&](const fs::path& folder) -> Result<fs::path> {
        fs::path kept = folder / name;
        // Another movie may hold the name, or take it first.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::error_code ignored;
            // symlink_status also counts a dangling link as a taken name.
            if (attempt > 0 || fs::exists(fs::symlink_status(kept, ignored)))
                kept = sameOrIncremented(kept, IncrementerMode::suffix);
            const auto error = moveMovieWithoutReplacing(movie, kept);
            if (!error) return kept;
            // Only a name taken since the check is worth another try; other errors make this place
            // refuse.
            if (error != std::errc::file_exists) return error;
        }
        return std::make_error_code(std::errc::file_exists);
    });
}

}  // namespace sorven
