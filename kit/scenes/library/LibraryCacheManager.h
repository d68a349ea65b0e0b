// Keeps one small value per library file, its hash, in memory and on disk so
// that it survives restarts. The cache computes nothing: it stores and
// returns the bytes its caller hands it for a file's location.
//
// On disk, below the cache folder ($XDG_CACHE_HOME/<AppBundleIdentifier>):
// one folder per library file, named by the file's name passed through
// `sanitized`, holding a ".hash" file with the bytes as stored. The disk key
// is the name only, so files of one name in different folders share an
// entry; the memory key is the full location. A name that sanitises to no
// usable folder name ("", "." or "..") is kept in memory only, and logged.
//
// `cleanUnusedElements` removes, on a background queue, the entry folders of
// names the library no longer lists, comparing names after Unicode NFC
// normalisation; hidden folders and plain files stay.
//
// Thread-safe. Failures are logged and swallowed; nothing reports an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/messages/RecordingLibrary.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Task.h"

namespace sorven {

class LibraryCacheManager {
public:
    using Hash = std::vector<std::uint8_t>;
    // The library's current records, read when a clean-up runs.
    using Listing = std::function<std::vector<RecordingLibrary::File>()>;

    static constexpr std::string_view cachedHashFilename = ".hash";

    LibraryCacheManager(std::filesystem::path cacheDirectoryURL, Listing listing);
    LibraryCacheManager(const LibraryCacheManager&) = delete;
    LibraryCacheManager& operator=(const LibraryCacheManager&) = delete;

    // The process's cache, in `defaultCacheDirectory()`, cleaned against the
    // shared media library's listing. Made on first use.
    static LibraryCacheManager& shared();
    // The user's cache folder with the application's bundle identifier, or
    // "Sorven" without one.
    static std::filesystem::path defaultCacheDirectory();

    const std::filesystem::path& cacheDirectoryURL() const { return cacheDirectoryURL_; }

    // Remembers `hash` for `url` at once, then writes it to disk.
    void storeHash(Hash hash, const std::filesystem::path& url);
    // From memory, else from disk (then remembered); nothing when neither
    // holds it.
    std::optional<Hash> cachedHashForURL(const std::filesystem::path& url);
    // Deletes the ".hash" file, then forgets the hash. A hash that was never
    // written stays in memory.
    void removeElementForURL(const std::filesystem::path& url);
    // Starts the clean-up and returns; `done` (when given) runs once it ends.
    void cleanUnusedElements(Task done = nullptr);

private:
    // The entry folder of `url`, or nothing when its name gives none.
    std::optional<std::filesystem::path> entryFolder(const std::filesystem::path& url) const;
    void makeSureCacheDirectoryExists() const;
    std::optional<std::filesystem::path> createSubDirectoryForCacheItem(const std::filesystem::path& url) const;

    const std::filesystem::path cacheDirectoryURL_;
    const Listing listing_;
    Mutex mutex_;
    std::unordered_map<std::string, Hash> cachedHashes_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
