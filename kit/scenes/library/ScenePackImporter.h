// Imports a downloaded scene pack: a ZIP archive holding one project package
// (a folder named *.sorven). The archive is unpacked into the library's
// download folder, then the package is moved into the library root under a
// free counted name (Studio.sorven becomes Studio_001.sorven).
//
// Archives come from the network and are treated as hostile. Before anything
// is written every entry is checked: an absolute path, a ".." or "."
// component, an empty component or a backslash, a link, a device or other
// special file, two entries of one name, too many entries, too deep a path,
// too large a total, too high a compression ratio of a large entry or of the
// whole archive refuse the whole archive. Unpacking then works
// relative to the download folder's descriptor without following links,
// creates every file and folder afresh (nothing that exists is overwritten
// or merged into), checks each entry's CRC-32 and never writes more than an
// entry declares. What was unpacked before a failure stays in the download
// folder for the caller to clear.
//
// Blocks the calling thread for the unpacking and the move; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace sorven {

struct ScenePackLimits {
    std::size_t maxEntries = 10'000;
    std::size_t maxDepth = 32;                   // path components of one entry
    std::uint64_t maxTotalSize = 2ull << 30;     // bytes unpacked, all entries together
    std::uint64_t maxCompressionRatio = 100;     // unpacked : packed, per entry and all together
    std::uint64_t ratioExemptSize = 1ull << 20;  // entries (and archives) up to this size may compress better
    // The archive itself: what its entries may unpack to (stored, not
    // compressed) and room for its headers. The download is held to it.
    std::uint64_t maxArchiveSize = (2ull << 30) + (64ull << 20);
};

// The imported package's location, or the failure text to show the user.
class ScenePackResult {
public:
    static ScenePackResult success(std::filesystem::path url) { return ScenePackResult(std::move(url)); }
    static ScenePackResult failure(std::string message) { return ScenePackResult(std::move(message)); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const std::filesystem::path& url() const { return std::get<0>(state_); }
    // Only when !ok().
    const std::string& message() const { return std::get<1>(state_); }

private:
    explicit ScenePackResult(std::filesystem::path url) : state_(std::move(url)) {}
    explicit ScenePackResult(std::string message) : state_(std::move(message)) {}
    std::variant<std::filesystem::path, std::string> state_;
};

class ScenePackImporter {
public:
    explicit ScenePackImporter(ScenePackLimits limits = {}) : limits_(limits) {}

    // Unpacks `archive` into `downloadFolder` and moves its package into
    // `libraryRoot`. Failures, in the order they are met:
    //   "No file found"  the archive cannot be opened, or no entry path
    //                    contains ".sorven"
    //   "Error unzipping downloaded scene pack: " + reason (also for two
    //                    entries of one name, which the archive reader
    //                    refuses to open)
    //   "Extracted file is not .sorven file"
    //   "Error moving extracted scene pack to Media Library: " + reason
    // The package is the path up to the first component ending in ".sorven"
    // of the first entry whose path contains ".sorven", so archives without
    // folder entries import too.
    ScenePackResult importPack(const std::filesystem::path& archive, const std::filesystem::path& downloadFolder,
                               const std::filesystem::path& libraryRoot) const;

private:
    ScenePackLimits limits_;
};

}  // namespace sorven
