/*
 * Finds a folder that can keep files after a disk went away, trying candidate places in order of
 * preference. keepingRefusal judges a place without changing anything; keepingOutlook only reports
 * its answers, while keepInFirstPlace has readyKeepingFolder make the folders and then hands the
 * result to the caller's function. Each place passed over is recorded with its reason. The disk
 * may change between calls, so an earlier answer is no promise for a later one.
 */
#include "kit/timeline/KeepingPlaces.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "kit/core/XdgPaths.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

class KeepingErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "sorven.keeping"; }
    std::string message(int value) const override {
        switch (static_cast<KeepingError>(value)) {
            case KeepingError::onVanishedDisk: return "It lies where the disk that went away was";
            case KeepingError::baseMissing: return "The folder it belongs in is not there";
            case KeepingError::notOwnFolder: return "It is not a private folder of this user";
        }
        // Reached only for a number outside the cases above, since the switch has no default.
        return "It cannot keep files";
    }
};

// Reads errno, so it must come right after the failed call, before another call can overwrite it.
std::error_code keepingError() { return {errno, std::generic_category()}; }

// Compares whole path parts, so "/mnt/disk2" is not below "/mnt/disk" although the text begins
// alike. A path equal to the folder counts as well.
bool atOrBelow(const fs::path& path, const fs::path& folder) {
    const auto [mismatch, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    (void)ignored;
    return mismatch == folder.end();
}

// weakly_canonical follows links in the part that exists and tidies up the rest, so folders not
// yet made can be compared too. If that fails, the path is only normalized as text.
fs::path resolved(const fs::path& path) {
    std::error_code ignored;
    auto real = fs::weakly_canonical(fs::absolute(path), ignored);
    return ignored ? fs::absolute(path).lexically_normal() : real;
}

// Tests by real path and, where the place has a device number, by device, which also catches the
// same disk reached along another path. An empty path skips the first test.
std::error_code onVanished(const fs::path& folder, const struct stat& info,
                           const std::vector<VanishedPlace>& vanished) {
    const auto real = resolved(folder);
    for (const auto& place : vanished) {
        if (!place.where.empty() && atOrBelow(real, resolved(place.where))) return KeepingError::onVanishedDisk;
        if (place.device && static_cast<std::uint64_t>(info.st_dev) == *place.device)
            return KeepingError::onVanishedDisk;
    }
    return {};
}

std::error_code ownPrivateFolder(const fs::path& folder) {
    struct stat info {};
    // lstat looks at the entry itself, so a link is refused even if it leads to a suitable folder.
    // Mode 0700 passes; 0750 does not, because group bits are set.
    if (::lstat(folder.c_str(), &info) != 0) return keepingError();
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return KeepingError::notOwnFolder;
    return {};
}

// The folders from the base down to the place's folder.
std::vector<fs::path> foldersBelowBase(const KeepingPlace& place) {
    std::vector<fs::path> folders;
    fs::path next = place.base;
    // Base "/var/tmp" and folder "/var/tmp/a/b" give "/var/tmp/a", then "/var/tmp/a/b". A folder
    // equal to its base gives an empty list. The folder must lie below the base, as ".." parts are
    // not filtered out.
    for (const auto& part : place.folder.lexically_relative(place.base)) {
        if (part == "." || part.empty()) continue;
        next /= part;
        folders.push_back(next);
    }
    return folders;
}

}  // namespace

const std::error_category& keepingErrorCategory() {
    // Error categories are compared by address, so there must be a single object; the static is
    // made once, at the first call, even with several threads.
    static const KeepingErrorCategory category;
    return category;
}

std::error_code make_error_code(KeepingError error) { return {static_cast<int>(error), keepingErrorCategory()}; }

// The order is the order of preference. The last place lies in a folder other users may share, so
// its first level carries the user id and sharedBase asks for the ownership test. For "Movies" the
// home folder gets "Sorven movies", while the other two keep the capital.
std::vector<KeepingPlace> standardKeepingPlaces(std::string_view what) {
    std::string name(what);
    std::string lower = name;
    if (!lower.empty()) lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    const char* temporary = std::getenv("TMPDIR");
    // A relative or unset TMPDIR is passed over, since the place must not depend on the working
    // directory.
    const fs::path shared = temporary && temporary[0] == '/' ? fs::path(temporary) : fs::path("/var/tmp");
    return {
        {xdgDataHome() / "sorven" / name, xdgDataHome(), false},
        {homeDirectory() / ("Sorven " + lower), homeDirectory(), false},
        {shared / ("sorven-" + std::to_string(::geteuid())) / name, shared, true},
    };
}

KeepingPlace keepingPlaceAt(const fs::path& folder) {
    const auto absolute = fs::absolute(folder).lexically_normal();
    // The base is two levels up, so the folder and its parent may both be created: "/a/b/c" has
    // the base "/a", which must exist already.
    return {absolute, absolute.parent_path().parent_path(), false};
}

std::optional<DiskMount> DiskMount::of(const fs::path& folder) {
    // Walked up by the folder's real path: a link above it is no mount.
    std::error_code error;
    fs::path root = fs::canonical(vanishedAbove(folder).where, error);
    struct stat info {};
    if (error || ::stat(root.c_str(), &info) != 0) return std::nullopt;
    // Climbs while the parent is on the same device; the last folder before the number changes is
    // the mount's root. With a disk mounted at "/media/disk", "/media/disk/a/b" ends at
    // "/media/disk".
    while (root.has_relative_path()) {
        struct stat above {};
        if (::stat(root.parent_path().c_str(), &above) != 0 || above.st_dev != info.st_dev) break;
        root = root.parent_path();
    }
    return DiskMount{root, static_cast<std::uint64_t>(info.st_dev)};
}

// The path alone is not enough: after an unmount the empty mount folder may remain, but it then
// has the device number of the file system around it.
bool DiskMount::there() const {
    struct stat now {};
    return ::stat(root.c_str(), &now) == 0 && static_cast<std::uint64_t>(now.st_dev) == device;
}

// Gives the nearest folder that still exists: if "/media/disk" is gone, "/media/disk/x" gives
// "/media", and onVanished then refuses everything at or below it.
VanishedPlace vanishedAbove(const fs::path& gone) {
    fs::path folder = fs::absolute(gone).lexically_normal();
    std::error_code ignored;
    while (folder.has_relative_path() && !fs::is_directory(folder, ignored)) folder = folder.parent_path();
    return {folder, std::nullopt};
}

std::error_code keepingRefusal(const KeepingPlace& place, const std::vector<VanishedPlace>& vanished,
                               std::uintmax_t bytes) {
    struct stat info {};
    // The base is never created, so its absence is a refusal with a reason of its own.
    if (::stat(place.base.c_str(), &info) != 0)
        return errno == ENOENT ? make_error_code(KeepingError::baseMissing) : keepingError();
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    if (auto error = onVanished(place.base, info, vanished)) return error;
    // Down to the deepest folder already there; the rest would be made.
    fs::path deepest = place.base;
    const auto folders = foldersBelowBase(place);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        struct stat each {};
        if (::lstat(folders[i].c_str(), &each) != 0) {
            // Nothing can exist below a missing folder, so the walk ends here and deepest stays at
            // the last one found.
            if (errno == ENOENT) break;
            return keepingError();
        }
        // Comes before the stat below, which would follow a link and hide it. Only the first level
        // is open to other users' doing, as the deeper ones lie inside this private folder.
        if (place.sharedBase && i == 0)
            if (auto error = ownPrivateFolder(folders[i])) return error;
        // Now follows links, so the type and device tests judge the folder a link leads to; a
        // dangling link fails here.
        if (::stat(folders[i].c_str(), &each) != 0) return keepingError();
        if (!S_ISDIR(each.st_mode)) return std::make_error_code(std::errc::not_a_directory);
        if (auto error = onVanished(folders[i], each, vanished)) return error;
        deepest = folders[i];
    }
    // Missing folders would be made on the file system of the deepest existing one, so its flags,
    // rights and room decide.
    struct statvfs disk {};
    if (::statvfs(deepest.c_str(), &disk) != 0) return keepingError();
    if (disk.f_flag & ST_RDONLY) return std::make_error_code(std::errc::read_only_file_system);
    if (::access(deepest.c_str(), W_OK | X_OK) != 0) return keepingError();
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes hold 4,096,000, and a request for exactly that many still passes.
    if (bytes > static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize)
        return std::make_error_code(std::errc::no_space_on_device);
    return {};
}

Result<fs::path> readyKeepingFolder(const KeepingPlace& place, const std::vector<VanishedPlace>& vanished) {
    // Checked before the first mkdir, so a place refused now gets no new folders.
    if (auto error = keepingRefusal(place, vanished)) return error;
    const auto folders = foldersBelowBase(place);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const bool own = place.sharedBase && i == 0;
        // EEXIST is accepted because the folder may be there already or be made by another process
        // meanwhile. The umask can narrow these modes further. Folders made before a later failure
        // are left behind.
        if (::mkdir(folders[i].c_str(), own ? 0700 : 0755) != 0 && errno != EEXIST) return keepingError();
        // Another user may have made it first.
        if (own)
            if (auto error = ownPrivateFolder(folders[i])) return error;
    }
    // Looked at again now that it is there: a link made meanwhile may lead
    // where nothing may be kept.
    if (auto error = keepingRefusal(place, vanished)) return error;
    return place.folder;
}

// Creates nothing and stops at the first place that is not refused, so places after it are neither
// tested nor listed. If all refuse, folder is never assigned.
KeepingOutlook keepingOutlook(const std::vector<KeepingPlace>& places, const std::vector<VanishedPlace>& vanished,
                              std::uintmax_t bytes) {
    KeepingOutlook outlook;
    for (const auto& place : places) {
        if (auto why = keepingRefusal(place, vanished, bytes)) {
            outlook.refused.push_back({place.folder, why});
            continue;
        }
        outlook.folder = place.folder;
        break;
    }
    return outlook;
}

KeepingOutcome keepInFirstPlace(const std::vector<KeepingPlace>& places, const std::vector<VanishedPlace>& vanished,
                                const std::function<Result<fs::path>(const fs::path&)>& put) {
    KeepingOutcome outcome;
    for (const auto& place : places) {
        auto folder = readyKeepingFolder(place, vanished);
        if (!folder) {
            outcome.refused.push_back({place.folder, folder.error()});
            continue;
        }
        // May run once per place, so after a failure put must leave its source fit for another try
        // in the next folder.
        auto kept = put(*folder);
        if (!kept) {
            outcome.refused.push_back({place.folder, kept.error()});
            continue;
        }
        outcome.keptAs = std::move(*kept);
        break;
    }
    return outcome;
}

std::string describe(const KeepRefusal& refusal) {
    return refusal.folder.string() + " cannot take it: " + refusal.why.message();
}

}  // namespace sorven
