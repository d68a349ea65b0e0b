/*
 * Lists a library folder in two steps that can run at different times. listedLibraryEntries
 * collects full paths in directory order, and libraryRecords later reads size and date for each
 * path and returns the records newest first. An entry may vanish between the steps; it still gets
 * a record, so there are as many records as paths.
 */
#include "kit/scenes/library/LibraryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kit/core/Log.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

using Date = std::chrono::system_clock::time_point;

Date dateOf(const statx_timestamp& stamp) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                           std::chrono::nanoseconds(stamp.tv_nsec)));
}

// Whether `name` has the path extension "sorven" (a name that is only
// ".sorven" is hidden and has none).
bool hasPackageExtension(std::string_view name) {
    constexpr std::string_view extension = ".sorven";
    return name.size() > extension.size() && name.ends_with(extension);
}

// The type from the directory entry settles most cases without a further call. A link or an
// unknown type needs stat, which follows links: a link to a folder counts as a folder, while one
// with a missing target does not and is therefore listed.
bool isFolder(const std::string& path, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<std::string> listedLibraryEntries(const fs::path& folder) {
    std::vector<std::string> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    // Appending an empty component adds the separator only where it is missing: "/lib" and "/lib/"
    // both give "/lib/", and the names can be joined on directly.
    const std::string prefix = (folder / "").string();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == ".DS_Store" || name == ".processing") continue;
        std::string path = prefix;
        path += name;
        // Plain folders are left out, but a folder named like "a.sorven" is a package and is
        // listed as one item.
        if (isFolder(path, entry->d_type) && !hasPackageExtension(name)) continue;
        entries.push_back(std::move(path));
    }
    ::closedir(dir);
    return entries;
}

std::vector<RecordingLibrary::File> libraryRecords(std::vector<std::string> entries) {
    // The attributes are sorted first and the records built in their final
    // order, so the sort moves small keys rather than records.
    struct Attributes {
        std::size_t entry;
        std::uint64_t size;
        Date created;
    };
    std::vector<Attributes> attributes;
    attributes.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& path = entries[i];
        struct statx info {};
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0) {
            // An entry deleted since it was listed is expected and not logged. With either kind of
            // failure the record gets size 0 and the current time, which sorts it among the
            // newest.
            if (errno != ENOENT && errno != ENOTDIR)
                Log::error("FileAttribute error: " + std::string(std::strerror(errno)) + ", path: " + path, true);
            attributes.push_back({i, 0, std::chrono::system_clock::now()});
            continue;
        }
        // The mask tells which fields the file system really filled in. Without a creation time
        // the modification time stands in, and without both the current time.
        const Date created = (info.stx_mask & STATX_BTIME)   ? dateOf(info.stx_btime)
                             : (info.stx_mask & STATX_MTIME) ? dateOf(info.stx_mtime)
                                                             : std::chrono::system_clock::now();
        attributes.push_back({i, (info.stx_mask & STATX_SIZE) ? info.stx_size : 0, created});
    }
    // Stable, so entries with equal dates keep their directory order.
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const Attributes& a, const Attributes& b) { return a.created > b.created; });
    std::vector<RecordingLibrary::File> files;
    files.reserve(attributes.size());
    // Entries created at times 10, 30 and 20 are visited as indexes 1, 2, 0. Each index occurs
    // once, so each path can be moved out; `entries` must not be reordered before this.
    for (const auto& a : attributes) files.emplace_back(std::move(entries[a.entry]), a.size, a.created);
    return files;
}

}  // namespace sorven
