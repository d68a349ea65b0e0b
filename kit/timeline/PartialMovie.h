// A movie an export is still writing: it is written under a name of its
// own beside its destination (".<name>.<UUID>.partial", a hidden name the
// library lists nothing for), and appears under the destination only once
// it is whole: synced to the disk, renamed without replacing anything, and
// the rename synced with its folder. A process killed on the way leaves the
// partial movie and never a broken movie under the final name; the start-up
// sweep removes such leftovers (ExportWorkFiles.h).
//
// While it exists it holds a shared lock on its folder, which the sweep
// needs alone: a running export's movie is never swept.
//
// Owned by one export; any thread, one at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

#include "kit/platform/FileDescriptor.h"

namespace sorven {

class PartialMovie {
public:
    explicit PartialMovie(std::filesystem::path destination);
    // Removes the partial movie unless it was published.
    ~PartialMovie();
    PartialMovie(const PartialMovie&) = delete;
    PartialMovie& operator=(const PartialMovie&) = delete;

    // Where the movie is written until it is published.
    const std::filesystem::path& path() const { return partial_; }
    const std::filesystem::path& destination() const { return destination_; }

    // Syncs the partial movie and moves it to the destination; a destination
    // that exists by now is refused (file_exists) and left as it is. On
    // failure the partial movie stays until `discard` or the destructor.
    [[nodiscard]] std::error_code publish();
    // Removes the partial movie (a writer that still has it open writes on
    // into a file nobody sees).
    void discard();

private:
    std::filesystem::path destination_;
    std::filesystem::path partial_;
    std::unique_ptr<FileDescriptor> folderLock_;
    bool published_ = false;
};

}  // namespace sorven
