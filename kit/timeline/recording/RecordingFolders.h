// The two folders a recording's movie lives in, held open from the start:
// the one it is written in (the library's ".processing") and the deepest
// folder of its destination that existed then. A disk unmounted lazily
// keeps what is held open, while the same paths then lead to a bare mount
// point on the disk underneath: a movie moved or a folder made by path
// would land there, and the movie itself be lost once its writer closes it.
// So the folders are checked by identity (device and inode), the movie is
// reached through the held folder, and missing destination folders are
// made only inside the held one. Where the disk of a held folder was
// mounted is noted too: once that disk is gone, its bare mount point and
// everything below it is no place to keep the movie (KeepingPlaces.h).
//
// Plain value, safe to use from one thread at a time; the recorder hands it
// from its queue to the writer's thread at the stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "kit/platform/FileDescriptor.h"
#include "kit/platform/Result.h"
#include "kit/timeline/KeepingPlaces.h"

namespace sorven {

class RecordingFolders {
public:
    // Holds the folder of `movie` and the deepest existing folder above
    // `destination`; one that cannot be held counts as gone.
    static RecordingFolders hold(const std::filesystem::path& movie, const std::filesystem::path& destination);

    // Each path still leads to the folder held at the start.
    bool workFolderThere() const;
    bool destinationThere() const;

    // The movie (or any file beside it) by a path through the held folder,
    // which reaches it even when its own path leads elsewhere.
    std::filesystem::path reachable(const std::filesystem::path& movie) const;

    // Makes the destination's folders that are missing, inside the held
    // one only: fails with ENOENT when it is gone.
    std::error_code makeDestinationFolder() const;

    // The disks of the held folders that are no longer mounted where they
    // were: their mount points, and their file systems.
    std::vector<VanishedPlace> vanishedDisks() const;

private:
    struct Held {
        Held(std::filesystem::path path, int folder);
        std::filesystem::path path;
        FileDescriptor folder;
        // Where its disk was mounted while it was held.
        std::optional<DiskMount> mount;
        bool there() const;
    };
    static std::shared_ptr<const Held> holdFolder(const std::filesystem::path& path);

    std::shared_ptr<const Held> work_;
    std::shared_ptr<const Held> destination_;
    std::filesystem::path destinationFolder_;
};

// Where a movie whose destination went away is kept instead, in the order
// tried: the application's folder in the user's data first.
std::vector<KeepingPlace> keptRecordingsPlaces();

// Moves `movie` (reached through RecordingFolders::reachable) into the
// first of `places` that takes it whole, named after the project and the
// movie ("<project> <movie>"), never over another file and never leaving a
// part of it under a name: where it went, and the places that refused it.
KeepingOutcome keepRecording(const std::vector<KeepingPlace>& places, const std::vector<VanishedPlace>& vanished,
                             const std::filesystem::path& movie, const std::filesystem::path& destination);

}  // namespace sorven
