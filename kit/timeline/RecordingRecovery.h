// When a project opens, the recordings of it that a crash, a power loss or a
// failed writer left in a ".processing" folder (the ones whose note nobody
// holds, RecordingJournal.h) are brought into it: each movie is cut to its
// last whole fragment and, when it reads, moved to the name its note gives
// in the project's "Media" folder (a free one when taken) and shown by a
// clip from the recording's start to the movie's end (a clip already naming
// it is closed by the project's own check); the project file is written
// before the note goes, so a crash in between only repeats the recovery. A
// movie that cannot be read is removed and the log says so once.
//
// Runs on the thread that opens the project, before it is handed on. Notes
// of other projects are left alone.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/platform/FileDescriptor.h"

namespace sorven {

class Timeline;

struct RecordingRecovery {
    struct Outcome {
        // The recovered movies' names in "Media".
        std::vector<std::string> recovered;
        // The unreadable movies removed.
        std::vector<std::string> removed;
        // The notes of the recovered movies, held until `commit`.
        std::vector<std::pair<std::filesystem::path, std::unique_ptr<FileDescriptor>>> journals;

        // Writes the project (once the clips are settled) and removes the
        // notes; a project that cannot be written keeps them.
        std::error_code commit(const Timeline& timeline, const std::filesystem::path& package);
    };

    // `package` is the folder the project was read from. Changes the clips
    // and "Media"; the project file only at `commit`.
    static Outcome recover(Timeline& timeline, const std::filesystem::path& package,
                           const std::vector<std::filesystem::path>& processingFolders);
};

}  // namespace sorven
