// The note a recording in progress leaves beside its movie in the library's
// ".processing" folder ("<movie>.recording"): where the finished movie goes
// (a project's "Media" folder) and which source it records. The recorder
// holds a lock on the note while it writes, and removes it once the movie
// has reached its destination (or was removed), so a note that nobody holds
// names a recording that a crash, a power loss or a failed writer left
// behind; the next opening of its project recovers it
// (RecordingRecovery.h). Export work files have no note.
//
// Plain functions, any thread. Notes come from disk: they are read bounded,
// without following links, and trusted for nothing but a name inside the
// project that opens them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/platform/FileDescriptor.h"
#include "kit/platform/Result.h"

namespace sorven {

struct RecordingJournal {
    static constexpr std::string_view suffix = ".recording";
    static constexpr std::size_t maximumBytes = 16 * 1024;

    // Where the finished movie goes.
    std::filesystem::path destination;
    // The capture id of the recorded source; may be empty.
    std::string sourceID;

    static std::filesystem::path pathFor(const std::filesystem::path& movie) {
        return movie.string() + std::string(suffix);
    }
    // The movie a note is beside; nothing for a name that is no note.
    static std::optional<std::filesystem::path> movieFor(const std::filesystem::path& journal);

    // Creates the note for `movie` (never over a file already there), locks
    // it and writes it; the lock lasts as long as the returned descriptor.
    Result<std::unique_ptr<FileDescriptor>> create(const std::filesystem::path& movie) const;

    // Opens and locks a note nobody holds. Nothing (and no error) when it is
    // held, by this process or another: its recording is still being written.
    struct Held;
    static Result<std::optional<Held>> openUnheld(const std::filesystem::path& journal);
};

struct RecordingJournal::Held {
    RecordingJournal journal;
    // Released when it goes.
    std::unique_ptr<FileDescriptor> lock;
};

// Moves a movie in one step, never over a file already there; across file
// systems it copies (whole or not at all, NewFile.h) and removes.
std::error_code moveMovieWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sorven
