// The changes to a project that a quit could not save into it (its folder
// gone with its disk, or a disk that refused the write). They are kept as
// one file in the first place that takes it (KeepingPlaces.h, "Kept
// changes"), where the next start finds them, tells the user and offers to
// put them back into the project once its folder is there again.
//
// The file is a JSON object:
//   {"keptChanges": 1, "project": "<the package's absolute path>",
//    "keptAt": <seconds since 1970>, "reason": "<why the save failed>",
//    "data": "<the project file's text>"}
// Read back, it is outside input like a project file: read only as a
// regular file without following a link, bounded in size and nesting,
// every field checked, and the project text decoded by the project file's
// own reader before it is offered.
//
// Plain value and functions; any thread (the file work belongs off the
// main loop).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/platform/Result.h"
#include "kit/timeline/KeepingPlaces.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

struct KeptChanges {
    // The name of the places they are kept in (standardKeepingPlaces).
    static constexpr std::string_view placesName = "Kept changes";
    static constexpr std::string_view suffix = ".sorven-changes";
    static constexpr std::size_t maximumReasonBytes = 4096;
    static constexpr std::size_t maximumPathBytes = 4096;
    // A project file at its largest, written as a JSON string (at most
    // twice as long), and the rest.
    static constexpr std::size_t maximumBytes = 2 * Timeline::maximumProjectFileBytes + 64 * 1024;
    // Files looked at per place: a folder filled by something else does
    // not hold up the start.
    static constexpr std::size_t maximumFilesPerPlace = 200;

    // The package the changes belong in.
    std::filesystem::path project;
    // Why they could not be saved there, in the user's words.
    std::string reason;
    std::int64_t keptAt = 0;
    // The project file's text, as the save would have written it.
    std::string data;
    // Where they are kept, once kept or found.
    std::filesystem::path file;

    std::string encode() const;
    // The changes in `bytes`, or why they are refused (in words, quoting
    // nothing of the file).
    static Result<KeptChanges, std::string> decode(std::string_view bytes);

    // Writes them (whole or not at all) as "<project> <date>.sorven-changes"
    // into the first of `places` that takes them; `file` is set when kept.
    KeepingOutcome keep(const std::vector<KeepingPlace>& places, const std::vector<VanishedPlace>& vanished);

    struct Found {
        // Newest first.
        std::vector<KeptChanges> kept;
        // Files with the suffix that cannot be read or are refused, and why;
        // left where they are.
        std::vector<std::pair<std::filesystem::path, std::string>> refused;
    };
    static Found find(const std::vector<KeepingPlace>& places);

    // The project's saved file holds exactly these changes already.
    bool alreadySaved() const;
    // Writes them into the project's file, replacing it whole; the package
    // must be there (it is never made again: ProjectSaveError::packageGone).
    std::error_code putBack() const;
    // Removes the kept file.
    std::error_code discard() const;
};

}  // namespace sorven
