#include "kit/scenes/library/MediaLibrary.h"
#include "kit/platform/Mutex.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "kit/core/Log.h"
#include "kit/core/XdgPaths.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/LocalCalendar.h"
#include "kit/core/helpers/NameCounter.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/scenes/library/ItemRemoval.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

Mutex& formatterMutex() {
    static Mutex mutex;
    return mutex;
}

MediaLibrary::DateFormatter& formatterStorage() SORVEN_REQUIRES(formatterMutex()) {
    static MediaLibrary::DateFormatter formatter = &MediaLibrary::localDateText;
    return formatter;
}

// A location as the library uses it: absolute (a relative one counts from
// the working folder), without a trailing separator.
fs::path rootOf(fs::path location) {
    std::error_code ec;
    fs::path absolute = fs::absolute(location, ec);
    if (ec) absolute = std::move(location);
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    return absolute;
}

}  // namespace

MediaLibrary::MediaLibrary(LocationReader location, ScenePackLimits limits)
    : location_(std::move(location)), limits_(limits), folder_(nullptr) {
    makeFolders(currentLocation(), false);
}

std::shared_ptr<MediaLibrary> MediaLibrary::shared() {
    // A function-local static is made once even when first uses race. The
    // setting's default always names a folder.
    static const std::shared_ptr<MediaLibrary> library = std::make_shared<MediaLibrary>(
        [] { return fs::path(PersistentSettings::libraryLocation().wrappedValue().value_or(std::string())); });
    return library;
}

std::string MediaLibrary::localDateText(Date date) {
    const auto day = LocalCalendar::day(date);
    if (!day) return "0000-00-00";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day->year, day->month, day->day);
    return text;
}

MediaLibrary::DateFormatter MediaLibrary::fileNameDateFormatter() {
    MutexLock lock(formatterMutex());
    return formatterStorage();
}

void MediaLibrary::setFileNameDateFormatter(DateFormatter formatter) {
    MutexLock lock(formatterMutex());
    formatterStorage() = formatter ? std::move(formatter) : DateFormatter(&MediaLibrary::localDateText);
}

fs::path MediaLibrary::currentLocation() const { return rootOf(location_ ? location_() : fs::path()); }

fs::path MediaLibrary::rootURL() const { return folder_.get()->url(); }

void MediaLibrary::checkIfDirectoriesExistAndLogErrors(const fs::path& root, bool chosenNow) {
    // At a start, a location whose parent folder is gone is a disk that went
    // away (the folder a removable disk is mounted on goes with it): making
    // the parents again would put the library on the system disk under the
    // disk's bare path, where later saves and recordings would follow it.
    // Only the user's own data folder, where the library lives until the
    // user moves it, and a location the user has just chosen are made whole.
    const fs::path data = xdgDataHome().lexically_normal();
    const bool inData = std::mismatch(data.begin(), data.end(), root.begin(), root.end()).first == data.end();
    std::error_code ec;
    const bool parentGone = !fs::exists(fs::symlink_status(root.parent_path(), ec));
    if (parentGone && !inData && !chosenNow) {
        Log::error("The library folder " + fileURLString(root) +
                   " is not made: its parent folder is no longer there, its disk may have been removed");
        return;
    }
    if (!ensureDirectoryExists(root)) Log::error("Error creating library at: " + fileURLString(root));
    const fs::path processing = root / ".processing";
    if (!ensureDirectoryExists(processing))
        Log::error("Error creating processing dir at: " + fileURLString(processing));
    const fs::path download = root / ".download";
    if (!ensureDirectoryExists(download)) Log::error("Error creating download dir at: " + fileURLString(download));
}

std::string MediaLibrary::baseName(SorvenFileType type) const {
    return fileNameDateFormatter()(std::chrono::system_clock::now()) + "." + std::string(fileExtension(type));
}

fs::path MediaLibrary::filePathURL(SorvenFileType type) const {
    const fs::path root = rootURL();
    std::string stem = fs::path(baseName(type)).stem().string();
    if (!stem.ends_with(fileNameSuffixSeparator)) stem += fileNameSuffixSeparator;
    return sameOrIncremented(root / (stem + "." + std::string(fileExtension(type))), IncrementerMode::suffix);
}

fs::path MediaLibrary::temporaryFilePathURL(SorvenFileType type) const {
    return sameOrIncremented(processingURL() / baseName(type), IncrementerMode::suffix);
}

void MediaLibrary::reloadLocation() { makeFolders(currentLocation(), true); }

void MediaLibrary::makeFolders(const fs::path& root, bool chosenNow) {
    checkIfDirectoriesExistAndLogErrors(root, chosenNow);
    madeRoot_ >> identityOf(root);
    folder_.set(std::make_shared<LibraryFolder>(root));
}

std::optional<MediaLibrary::FolderIdentity> MediaLibrary::identityOf(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::error_code MediaLibrary::refusesNewItemsIn(const fs::path& folder) const {
    const fs::path root = rootURL();
    if (rootOf(folder) != root) return {};
    const auto made = madeRoot_.value();
    if (made && identityOf(root) == made) return {};
    Log::error("The library at " + fileURLString(root) + " is gone; making nothing in it");
    return LibraryError::gone;
}

Result<fs::path> MediaLibrary::readyWorkFolder(const fs::path& folder) const {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return folder;
        return std::make_error_code(std::errc::not_a_directory);
    }
    // Something other than a folder at the library's place is said for
    // what it is, not taken for a disk that went away.
    if (const int failure = errno; failure != ENOENT) {
        if (failure == ELOOP) return LibraryError::linkLoop;
        if (failure == ENOTDIR && ::stat(folder.parent_path().c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
            return LibraryError::notAFolder;
        return std::error_code(failure, std::generic_category());
    }
    // Missing: the user may have removed it from a library that is still
    // there, or the library went with its disk. Only the first gets it back.
    const auto made = madeRoot_.value();
    if (!made || identityOf(folder.parent_path()) != made) {
        Log::error("The library at " + fileURLString(folder.parent_path()) + " is gone; not making " +
                   fileURLString(folder) + " again");
        return LibraryError::gone;
    }
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return std::error_code(errno, std::generic_category());
    return folder;
}

ScenePackResult MediaLibrary::extractDownloadedScenePack(const fs::path& archive) const {
    return ScenePackImporter(limits_).importPack(archive, temporaryDownloadFolder(), rootURL());
}

ScenePackResult MediaLibrary::importDownloadedScenePack(const fs::path& archive) const {
    auto result = extractDownloadedScenePack(archive);
    clearDownloadFolder();
    return result;
}

void MediaLibrary::clearDownloadFolder() const {
    static const std::string failed = "Failed to clear download folder: ";
    const fs::path download = temporaryDownloadFolder();
    FileDescriptor folder(::open(download.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::error_code error;
    std::optional<std::vector<std::string>> names;
    if (folder) {
        names = folderEntryNames(folder.get(), error);
    } else {
        error = std::error_code(errno, std::generic_category());
    }
    if (!names) {
        Log::error(failed + download.string() + ": " + error.message());
        return;
    }
    for (const auto& name : *names) {
        if (name.starts_with('.')) continue;
        if (auto failure = removeItemNoFollow(folder.get(), name)) {
            Log::error(failed + (download / failure->path).string() + ": " + failure->error.message());
            return;
        }
    }
}

}  // namespace sorven
