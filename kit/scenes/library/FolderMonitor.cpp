#include "kit/scenes/library/FolderMonitor.h"
#include "kit/platform/Mutex.h"

#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"

namespace sorven {

FolderMonitor::FolderMonitor(std::filesystem::path url)
    : url_(std::move(url)), queue_(std::make_shared<DispatchQueue>("co.sorven.folder.queue")) {}

FolderMonitor::~FolderMonitor() {
    // Callbacks and a pending cancellation refer to this object: end them
    // first, then close the watch.
    safety_.cancel();
    std::unique_ptr<FileWatch> source;
    {
        MutexLock lock(mutex_);
        source = std::move(source_);
    }
}

void FolderMonitor::startMonitoring(FileWatch::Events eventMask) {
    MutexLock lock(mutex_);
    if (source_ || descriptor_ != -1) return;
    std::error_code error;
    auto source =
        FileWatch::start(url_, eventMask, queue_, safety_.bind([this](FileWatch::Events) { changed(); }), error);
    if (!source) {
        Log::error("Could not monitor folder at " + fileURLString(url_) + ": " + error.message());
        return;
    }
    descriptor_ = source->descriptor();
    source_ = std::move(source);
}

void FolderMonitor::stopMonitoring() {
    MutexLock lock(mutex_);
    if (!source_) return;
    source_->cancel(safety_.wrap([this] {
        std::unique_ptr<FileWatch> closing;
        int closed = -1;
        {
            MutexLock lock(mutex_);
            closing = std::move(source_);
            closed = descriptor_;
        }
        // Closed before it is reported gone, so that no descriptor shows as
        // this monitor's once it says it has none; outside the lock, which
        // a change being delivered may be waiting for.
        closing.reset();
        MutexLock lock(mutex_);
        if (!source_ && descriptor_ == closed) descriptor_ = -1;
    }));
}

void FolderMonitor::setFolderDidChange(std::function<void()> callback) {
    MutexLock lock(mutex_);
    folderDidChange_ = std::move(callback);
}

int FolderMonitor::monitoredFolderFileDescriptor() const {
    MutexLock lock(mutex_);
    return descriptor_;
}

void FolderMonitor::changed() {
    std::function<void()> callback;
    {
        MutexLock lock(mutex_);
        callback = folderDidChange_;
    }
    if (callback) callback();
}

}  // namespace sorven
