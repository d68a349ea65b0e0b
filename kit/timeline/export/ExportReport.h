// What an export lost on its way to its movie, beside its result: the
// pictures it could not compose or write, and how much of the expected
// length the movie holds. A movie that lost more than a small share of
// either is degraded (PictureLoss.h): it exists and plays, but it is not
// what was asked for, and callers say so instead of reporting a success.
// A plain value.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace sorven {

// A clip whose recording gave nothing to export, named so the user can
// tell which one.
struct UnreadableRecording {
    std::string clipTitle;
    // The recording's name in the project's "Media" folder; empty when the
    // clip names none.
    std::string fileName;
    // Why, in words: "it is missing", or what reading it said.
    std::string reason;
};

struct ExportReport {
    // Pictures read from the recordings (or composed from overlays alone).
    std::int64_t pictures = 0;
    std::int64_t picturesWritten = 0;
    // Pictures that could not be composed or written.
    std::int64_t picturesDropped = 0;
    // The clip's, or the exported clips', length in seconds.
    double expectedSeconds = 0;
    // Where the movie's last picture ends.
    double movieSeconds = 0;
    // Clips left out of a timeline's movie because their recording gave nothing.
    int clipsLeftOut = 0;
    // Which recordings could not be read, in clip order: the clips left out,
    // or the one clip of a clip export that failed with readingError.
    std::vector<UnreadableRecording> unreadableRecordings;
    // Why a movie that failed with writingError could not be written, when
    // that is known and is something the user can act on (the library's
    // disk went away, the disk is full, nothing to write from:
    // Exporter::NothingToExport).
    std::error_code writeFailure;

    bool degraded() const;
    // "dropped 3 of 90 pictures, 7.5 of 8 s" for logs.
    std::string description() const;
};

}  // namespace sorven
