// Where the application keeps what could not go where it belonged: a movie
// whose project's disk went away while it was recorded, the changes a quit
// could not save into their project. The places are tried in turn until
// one takes the file, so a kept folder that is a file, a full disk or a
// data folder on the disk that went away costs nothing but a line telling
// where the file went instead.
//
// Each place is looked at the way the library's location is: its base (the
// folder it lies in, which is never made) must be there, nothing is made at
// or below where something went away (a bare mount point and the disk
// underneath it), a folder in a temporary folder shared with other users
// must be this user's own, and only the folders below the base are made.
//
// Plain values and functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/platform/Result.h"

namespace sorven {

struct KeepingPlace {
    // Where the files go.
    std::filesystem::path folder;
    // The folder `folder` lies in, at any depth, which must be there:
    // nothing at or above it is made.
    std::filesystem::path base;
    // `base` is shared with other users (a temporary folder): the folder
    // below it is made private to this user, and one found there is taken
    // only when it is.
    bool sharedBase = false;
};

// Where something went away: nothing is kept at or below `where` (a bare
// mount point, or the deepest folder still there above what went), nor on
// the file system `device` when it is known.
struct VanishedPlace {
    std::filesystem::path where;
    std::optional<std::uint64_t> device;
};

// Where the disk holding a folder is mounted: the highest folder above it
// on the same file system, and that file system. Noted while the folder is
// there, it tells afterwards whether its disk went away, and where.
struct DiskMount {
    std::filesystem::path root;
    std::uint64_t device = 0;

    // The mount of `folder`, or of the deepest folder above it that is
    // there; nothing when none can be looked at.
    static std::optional<DiskMount> of(const std::filesystem::path& folder);
    // The mount point still leads to the same file system.
    bool there() const;
    VanishedPlace vanished() const { return {root, device}; }
};

// A place that did not take a file, and why.
struct KeepRefusal {
    std::filesystem::path folder;
    std::error_code why;
};

enum class KeepingError {
    onVanishedDisk = 1,
    baseMissing,
    notOwnFolder,
};
const std::error_category& keepingErrorCategory();
std::error_code make_error_code(KeepingError error);

// The places for `what` ("Kept recordings", "Kept changes"), in the order
// they are tried: the application's folder in the user's data, a folder in
// the user's home, a private folder in the temporary folder that outlives a
// restart ($TMPDIR, else /var/tmp).
std::vector<KeepingPlace> standardKeepingPlaces(std::string_view what);

// One place: `folder`, making at most it and the folder it is in.
KeepingPlace keepingPlaceAt(const std::filesystem::path& folder);

// The deepest folder still there above `gone`, as a VanishedPlace: what
// lies at or below it may be the bare mount point of the disk that went,
// or the disk underneath.
VanishedPlace vanishedAbove(const std::filesystem::path& gone);

// Why `place` cannot take a file of `bytes` now, looked at without making
// anything; empty when it can.
std::error_code keepingRefusal(const KeepingPlace& place, const std::vector<VanishedPlace>& vanished,
                               std::uintmax_t bytes = 0);

// The place's folder, its missing folders made below the base; or why not.
Result<std::filesystem::path> readyKeepingFolder(const KeepingPlace& place, const std::vector<VanishedPlace>& vanished);

// Where a file of `bytes` would be kept now, and the places before it that
// would refuse it.
struct KeepingOutlook {
    std::optional<std::filesystem::path> folder;
    std::vector<KeepRefusal> refused;
};
KeepingOutlook keepingOutlook(const std::vector<KeepingPlace>& places, const std::vector<VanishedPlace>& vanished,
                              std::uintmax_t bytes);

// Where a file was kept, and the places that refused it first; no `keptAs`
// when none took it.
struct KeepingOutcome {
    std::optional<std::filesystem::path> keptAs;
    std::vector<KeepRefusal> refused;
};
// Readies each place in turn and calls `put` with its folder; `put` writes
// the file there (leaving nothing when it fails, NewFile.h) and answers its
// path or why not, and the next place is tried.
KeepingOutcome keepInFirstPlace(const std::vector<KeepingPlace>& places, const std::vector<VanishedPlace>& vanished,
                                const std::function<Result<std::filesystem::path>(const std::filesystem::path&)>& put);

// "<folder> cannot take it: <why>".
std::string describe(const KeepRefusal& refusal);

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::KeepingError> : std::true_type {};
