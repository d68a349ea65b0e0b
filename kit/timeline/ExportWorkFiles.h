// The files an export leaves while it runs, and the sweep that removes what
// a killed export left.
//
// In the library's ".processing" folder: "<UUID>.mp4", each clip's movie and
// the joiner's scratch movie. They are removed when their export ends,
// whatever the outcome. Recordings in progress are told apart by their note
// (RecordingJournal.h) and date-based names, and are never touched here.
// Exports in any process hold a shared lock on the folder's ".exports.lock"
// while they run.
//
// Beside any movie being written: its partial movie
// ".<name>.<UUID>.partial" (PartialMovie.h), renamed to its name once it is
// whole. Its writer holds a shared lock on the folder itself.
//
// The sweep takes those locks alone and does nothing where an export runs
// (its leftovers wait for the next start).
//
// Plain functions and a lock object, any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "kit/platform/FileDescriptor.h"

namespace sorven {

struct ExportWorkFiles {
    static constexpr const char* lockName = ".exports.lock";

    // "<UUID>.mp4" in the upper-case standard form, with no recording note beside it.
    static bool isWorkFile(const std::filesystem::path& file);
    // ".<name>.<UUID>.partial", the UUID in its upper-case standard form.
    static bool isPartialMovie(const std::filesystem::path& file);
    // Where the movie meant for `destination` is written until it is whole.
    static std::filesystem::path partialMovieFor(const std::filesystem::path& destination);

    // The shared lock of a running export; an empty one when it cannot be
    // taken (the export runs all the same).
    static std::unique_ptr<FileDescriptor> holdWhileExporting(const std::filesystem::path& folder);
    // The shared lock of a partial movie's folder; an empty one when it
    // cannot be taken.
    static std::unique_ptr<FileDescriptor> holdFolder(const std::filesystem::path& folder);

    // Removes every work file of the ".processing" folder `folder` unless an
    // export holds its lock, and the partial movies in it and in the folder
    // around it (the library's, where exports go) unless a writer holds
    // theirs; how many went.
    static std::size_t removeLeftovers(const std::filesystem::path& folder);
};

}  // namespace sorven
