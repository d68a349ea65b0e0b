// The movies an export writes into the library's ".processing" folder while
// it runs ("<UUID>.mp4": each clip's movie, the joiner's scratch movie).
// They are removed when their export ends, whatever the outcome, and those a
// killed export left are removed at the next start. Recordings in progress
// are told apart by their note (RecordingJournal.h) and date-based names,
// and are never touched here.
//
// Exports in any process hold a shared lock on the folder's ".exports.lock"
// while they run; the start-up sweep takes it alone and does nothing while
// an export runs (its leftovers wait for the next start).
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
    // The shared lock of a running export; an empty one when it cannot be
    // taken (the export runs all the same).
    static std::unique_ptr<FileDescriptor> holdWhileExporting(const std::filesystem::path& folder);
    // Removes every work file of `folder` unless an export holds the lock;
    // how many went.
    static std::size_t removeLeftovers(const std::filesystem::path& folder);
};

}  // namespace sorven
