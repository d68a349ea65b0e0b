#include "kit/scenes/library/LibraryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

bool isFolder(const fs::path& folder, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat info {};
    return ::stat((folder / entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<fs::path> listedLibraryEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == ".DS_Store" || name == ".processing") continue;
        if (isFolder(folder, *entry) && fs::path(name).extension() != ".sorven") continue;
        entries.push_back(folder / name);
    }
    ::closedir(dir);
    return entries;
}

std::vector<RecordingLibrary::File> libraryRecords(const std::vector<fs::path>& entries) {
    std::vector<RecordingLibrary::File> files;
    files.reserve(entries.size());
    for (const auto& path : entries) {
        struct statx info {};
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                Log::error("FileAttribute error: " + std::string(std::strerror(errno)) + ", path: " + path.string(),
                           true);
            files.emplace_back(path.string(), 0, std::chrono::system_clock::now());
            continue;
        }
        const Date created = (info.stx_mask & STATX_BTIME)   ? dateOf(info.stx_btime)
                             : (info.stx_mask & STATX_MTIME) ? dateOf(info.stx_mtime)
                                                             : std::chrono::system_clock::now();
        files.emplace_back(path.string(), (info.stx_mask & STATX_SIZE) ? info.stx_size : 0, created);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.creationDate > b.creationDate; });
    return files;
}

}  // namespace sorven
