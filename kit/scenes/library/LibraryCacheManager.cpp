/*
 * Stores hashes in two layers, a map keyed by full location and one ".hash" file per library file
 * name. storeHash fills the map first and then the disk; cachedHashForURL asks in the same order
 * and copies a disk hit into the map. entryFolder is the single place where a location becomes a
 * folder on disk, and removeUnlisted applies the same `sanitized` step to the library's names so
 * that the two sides can be compared. The mutex guards the map alone and is not held during file
 * access.
 */
#include "kit/scenes/library/LibraryCacheManager.h"
#include "kit/platform/Mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/core/XdgPaths.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/TextHelpers.h"
#include "kit/core/helpers/Utf8.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/platform/RegularFile.h"
#include "kit/scenes/library/ItemRemoval.h"
#include "kit/scenes/library/MediaLibrary.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

// A hash is a digest; anything this large on disk is not one of ours.
constexpr std::size_t maxHashFileSize = 1 << 20;

// Looks at the entry itself without following a link, so a link whose target is missing still
// counts as occupying the path.
bool occupied(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Names that look alike compare alike: a name typed in decomposed form on
// one system and precomposed on another is one name.
std::string normalized(const std::string& text) {
    // Converting invalid UTF-8 would put replacement characters in place of the bad bytes, and two
    // different names could become equal. Such a name is compared byte for byte instead.
    if (!utf8::isValid(text)) return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    // For example "e" followed by U+0301 becomes the single character U+00E9, so both spellings of
    // an accented name give the same key.
    const icu::UnicodeString result = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string errnoText() { return std::strerror(errno); }

// Written beside the target and renamed over it, so a reader never sees a
// half-written hash.
std::optional<std::string> writeAtomically(const fs::path& file, const LibraryCacheManager::Hash& bytes) {
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // mkostemp overwrites the X's in this string, which afterwards holds the real name for the
    // rename or the unlink.
    std::string temporary = (file.parent_path() / ".hash-XXXXXX").string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return errnoText();
    std::size_t done = 0;
    // A write may take fewer bytes than asked: with 32 bytes and a first write of 20, `done` is 20
    // and the next call asks for the remaining 12. An interrupted call is repeated from the same
    // position.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The reason is saved before unlink, which can overwrite errno.
            const std::string reason = errnoText();
            ::unlink(temporary.c_str());
            return reason;
        }
        done += static_cast<std::size_t>(n);
    }
    // The order matters: the bytes are flushed and the file closed before the rename makes them
    // visible under the final name. A failure at one step skips the later ones, so an earlier hash
    // stays in place.
    if (::fsync(fd.get()) != 0 || !fd.reset() || ::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string reason = errnoText();
        ::unlink(temporary.c_str());
        return reason;
    }
    return std::nullopt;
}

std::optional<LibraryCacheManager::Hash> readHash(const fs::path& file, std::string& failure) {
    RegularFileFailure error;
    auto bytes = readRegularFile(file, maxHashFileSize, error);
    if (!bytes) {
        failure = error.code == EFBIG ? "File too large" : error.reason;
        return std::nullopt;
    }
    return LibraryCacheManager::Hash(bytes->begin(), bytes->end());
}

// Deletes the entry folders in `cacheFolder` whose names match no listed file. The names on disk
// are read before the listing is asked for, so an entry folder created after that first read is
// not considered in this run. One folder that cannot be removed is logged and the loop goes on
// with the next.
void removeUnlisted(const fs::path& cacheFolder, const LibraryCacheManager::Listing& listing) {
    FileDescriptor folder(::open(cacheFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::error_code error;
    std::optional<std::vector<std::string>> names;
    if (folder) {
        names = folderEntryNames(folder.get(), error);
    } else {
        error = std::error_code(errno, std::generic_category());
    }
    if (!names) {
        // Before the first recording there is no cache folder, and nothing to remove.
        if (error == std::errc::no_such_file_or_directory) return;
        Log::error("Failed to read cache folder " + cacheFolder.string() + ". Reason: " + error.message());
        return;
    }
    std::set<std::string> listed;
    for (const auto& file : listing ? listing() : std::vector<RecordingLibrary::File>{})
        listed.insert(normalized(sanitized(fs::path(file.path).filename().string())));
    for (const auto& name : *names) {
        if (name.starts_with('.')) continue;
        struct stat info {};
        // The type is read without following links, so a link to a folder is no folder here and
        // stays.
        if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
        if (listed.count(normalized(name))) continue;
        if (auto failure = removeItemNoFollow(folder.get(), name))
            Log::error("Failed to remove folder " + fileURLString(cacheFolder / name) + ". Reason: " + failure->text());
    }
}

}  // namespace

LibraryCacheManager::LibraryCacheManager(fs::path cacheDirectoryURL, Listing listing)
    : cacheDirectoryURL_(std::move(cacheDirectoryURL)), listing_(std::move(listing)) {}

LibraryCacheManager& LibraryCacheManager::shared() {
    // Never destroyed: a clean-up may still be running while the process exits.
    static LibraryCacheManager* cache = new LibraryCacheManager(defaultCacheDirectory(), [] {
        const auto folder = MediaLibrary::shared()->folder();
        return folder ? folder->files() : std::vector<RecordingLibrary::File>{};
    });
    return *cache;
}

fs::path LibraryCacheManager::defaultCacheDirectory() {
    const auto* constants = Constants::configuredOrNull();
    const bool named = constants && !constants->AppBundleIdentifier.empty();
    // The fallback name also keeps the cache in a folder of its own: with an empty name the path
    // would be the cache home itself, and a clean-up would treat other programs' folders there as
    // unlisted entries.
    return xdgCacheHome() / (named ? constants->AppBundleIdentifier : std::string("Sorven"));
}

std::optional<fs::path> LibraryCacheManager::entryFolder(const fs::path& url) const {
    const std::string name = sanitized(url.filename().string());
    // "." would name the cache folder itself and ".." its parent, so the hash would end up outside
    // an entry folder.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return cacheDirectoryURL_ / name;
}

void LibraryCacheManager::makeSureCacheDirectoryExists() const {
    if (occupied(cacheDirectoryURL_)) return;
    // Unlike a system caches folder, the XDG one may not exist yet: make the
    // missing parents too.
    std::error_code ec;
    fs::create_directories(cacheDirectoryURL_, ec);
    if (ec) Log::error("Failed to create directory at " + fileURLString(cacheDirectoryURL_) + " - " + ec.message());
}

// Makes only the last level, so makeSureCacheDirectoryExists has to run first. Whatever already
// has the name is accepted without a look at its type; if it is a plain file, the write into it
// fails and storeHash logs that.
std::optional<fs::path> LibraryCacheManager::createSubDirectoryForCacheItem(const fs::path& url) const {
    const auto folder = entryFolder(url);
    if (!folder) return std::nullopt;
    if (occupied(*folder)) return folder;
    std::error_code ec;
    if (!fs::create_directory(*folder, ec) || ec) {
        Log::error("Failed to create directory at " + fileURLString(*folder));
        return std::nullopt;
    }
    return folder;
}

void LibraryCacheManager::storeHash(Hash hash, const fs::path& url) {
    {
        // The map is filled before the disk is touched, so lookups in this process find the hash
        // even when the write below fails.
        MutexLock lock(mutex_);
        cachedHashes_[url.string()] = hash;
    }
    if (!entryFolder(url)) {
        Log::error("Not caching the hash of " + fileURLString(url) + " on disk: its name gives no folder name");
        return;
    }
    makeSureCacheDirectoryExists();
    const auto folder = createSubDirectoryForCacheItem(url);
    if (!folder) return;
    const fs::path file = *folder / cachedHashFilename;
    if (auto failure = writeAtomically(file, hash))
        Log::error("Failed to write hash to " + fileURLString(file) + ". Reason: " + *failure);
}

std::optional<LibraryCacheManager::Hash> LibraryCacheManager::cachedHashForURL(const fs::path& url) {
    {
        MutexLock lock(mutex_);
        if (auto it = cachedHashes_.find(url.string()); it != cachedHashes_.end()) return it->second;
    }
    const auto folder = entryFolder(url);
    if (!folder) return std::nullopt;
    const fs::path file = *folder / cachedHashFilename;
    // No file simply means that no hash is stored, so it is not logged; a file that exists but
    // cannot be read is.
    if (!occupied(file)) return std::nullopt;
    std::string failure;
    auto bytes = readHash(file, failure);
    if (!bytes) {
        Log::error("Failed to read hash data from " + fileURLString(url) + ". Reason: " + failure);
        return std::nullopt;
    }
    MutexLock lock(mutex_);
    cachedHashes_[url.string()] = *bytes;
    return bytes;
}

void LibraryCacheManager::removeElementForURL(const fs::path& url) {
    const auto folder = entryFolder(url);
    if (!folder) return;
    const fs::path file = *folder / cachedHashFilename;
    if (!occupied(file)) return;
    std::error_code ec;
    // The map entry goes only after the file has gone. Forgetting it first would let the next
    // lookup load the same hash from disk again.
    if (!fs::remove(file, ec) || ec) return;
    MutexLock lock(mutex_);
    cachedHashes_.erase(url.string());
}

// `done` runs in the same work item, right after the removal, and also when the cache folder could
// not be read, because removeUnlisted only logs and returns.
void LibraryCacheManager::cleanUnusedElements(Task done) {
    // The work item holds copies of what it reads, never the cache itself.
    GlobalQueue::shared().post([folder = cacheDirectoryURL_, listing = listing_, done = std::move(done)]() mutable {
        removeUnlisted(folder, listing);
        if (done) done();
    });
}

}  // namespace sorven
