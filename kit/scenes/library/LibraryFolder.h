// The up-to-date listing of one library folder: `files` holds its entries as
// library records, newest first (see LibraryListing for what is listed), and
// is published anew after every change on disk.
//
// Each change the folder monitor reports starts one listing on the folder's
// queue, "co.sorven.libraryFolder"; its records are read 0.01 s later and
// published there. Changes are not merged: n events give n publications, in
// the order of the events, each a complete list (also when nothing changed).
// A folder that cannot be watched is listed once, at creation, and then only
// by `reload`; one that cannot be read publishes an empty list.
//
// Thread-safe. `files` may be read and subscribed to from any thread; the
// publisher delivers on the folder's queue. Releasing the folder stops its
// monitor and drops listings still under way.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/messages/RecordingLibrary.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/library/FolderMonitor.h"

namespace sorven {

class LibraryFolder {
public:
    using Files = std::vector<RecordingLibrary::File>;

    // Starts watching `url` and its first listing; never fails. Listing runs
    // on `queue` when one is given (serial, labelled "co.sorven.libraryFolder"),
    // otherwise on a queue of the folder's own.
    explicit LibraryFolder(std::filesystem::path url, std::shared_ptr<DispatchQueue> queue = nullptr);
    ~LibraryFolder();
    LibraryFolder(const LibraryFolder&) = delete;
    LibraryFolder& operator=(const LibraryFolder&) = delete;

    // The last published listing; empty until the first one.
    Files files() const { return files_.get(); }
    AnyPublisher<Files> filesPublisher() const { return files_.publisher(); }
    const std::filesystem::path& url() const { return url_; }
    FolderMonitor& folderMonitor() { return *folderMonitor_; }
    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

    // Schedules a new listing and returns at once.
    void reload();

private:
    void list();

    const std::filesystem::path url_;
    const std::shared_ptr<DispatchQueue> queue_;
    Published<Files> files_;
    std::deque<std::vector<std::string>> pending_;  // listed, records not read yet; on `queue_`
    std::unique_ptr<FolderMonitor> folderMonitor_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
