// Watches one folder and calls `folderDidChange` for every change the system
// reports: entries created, deleted or moved in or out, the folder itself
// renamed or deleted (see FileWatch for the events). Calls arrive on the
// monitor's own serial queue, "co.sorven.folder.queue", one per event.
//
// A folder that cannot be opened for watching (missing, not readable) is
// never watched: `startMonitoring` logs it and the monitor stays idle.
//
// Thread-safe: every member may be called from any thread. Destroying the
// monitor stops it at once; no callback starts afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/FileWatch.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"

namespace sorven {

class FolderMonitor {
public:
    explicit FolderMonitor(std::filesystem::path url);
    ~FolderMonitor();
    FolderMonitor(const FolderMonitor&) = delete;
    FolderMonitor& operator=(const FolderMonitor&) = delete;

    // Starts watching for `eventMask`; does nothing while a watch is open,
    // including one stopped whose cancellation has not finished yet.
    void startMonitoring(FileWatch::Events eventMask);
    // Stops watching; the descriptor is closed and reads -1 once the
    // cancellation has run on the monitor's queue. Does nothing when idle.
    void stopMonitoring();

    void setFolderDidChange(std::function<void()> callback);
    // The watch's descriptor, or -1 when none is open.
    int monitoredFolderFileDescriptor() const;
    const std::filesystem::path& url() const { return url_; }
    const std::shared_ptr<DispatchQueue>& folderMonitorQueue() const { return queue_; }

private:
    void changed();

    const std::filesystem::path url_;
    const std::shared_ptr<DispatchQueue> queue_;
    mutable Mutex mutex_;
    std::unique_ptr<FileWatch> source_ SORVEN_GUARDED_BY(mutex_);
    int descriptor_ SORVEN_GUARDED_BY(mutex_) = -1;
    std::function<void()> folderDidChange_ SORVEN_GUARDED_BY(mutex_);
    ScopedTaskSafety safety_;
};

}  // namespace sorven
