#include "kit/scenes/library/MediaLibrary.h"
#include "kit/platform/Mutex.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/LocalCalendar.h"
#include "kit/core/helpers/NameCounter.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/scenes/library/ItemRemoval.h"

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
    const fs::path root = currentLocation();
    checkIfDirectoriesExistAndLogErrors(root);
    folder_.set(std::make_shared<LibraryFolder>(root));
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

void MediaLibrary::checkIfDirectoriesExistAndLogErrors(const fs::path& root) {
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

void MediaLibrary::reloadLocation() {
    const fs::path root = currentLocation();
    checkIfDirectoriesExistAndLogErrors(root);
    folder_.set(std::make_shared<LibraryFolder>(root));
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
