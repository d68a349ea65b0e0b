#include "kit/scenes/library/LibraryFolder.h"

#include "kit/platform/Check.h"
#include "kit/scenes/library/LibraryListing.h"

namespace sorven {

namespace {
// Gives a burst of changes (a copy creating then filling a file) a moment to
// settle before the attributes are read.
constexpr auto recordDelay = std::chrono::milliseconds(10);
}  // namespace

LibraryFolder::LibraryFolder(std::filesystem::path url, std::shared_ptr<DispatchQueue> queue)
    : url_(std::move(url)),
      queue_(queue ? std::move(queue) : std::make_shared<DispatchQueue>("co.sorven.libraryFolder")),
      folderMonitor_(std::make_unique<FolderMonitor>(url_)) {
    // The monitor calls back through this folder's safety flag: the folder
    // owns the monitor, never the reverse.
    folderMonitor_->setFolderDidChange(safety_.bind([this] { reload(); }));
    folderMonitor_->startMonitoring(FileWatch::rename | FileWatch::write | FileWatch::extend | FileWatch::deleted);
    reload();
}

LibraryFolder::~LibraryFolder() {
    safety_.cancel();
    folderMonitor_.reset();
}

void LibraryFolder::reload() {
    queue_->post(safety_.wrap([this] { list(); }));
}

void LibraryFolder::list() {
    SORVEN_DCHECK_RUN_ON(*queue_);
    pending_.push_back(listedLibraryEntries(url_));
    // Timers due close together may reach the queue out of order, so each
    // one publishes the oldest waiting listing rather than its own: every
    // listing is still published once, in order, no sooner than its delay.
    queue_->postAfter(recordDelay, safety_.wrap([this] {
        SORVEN_DCHECK_RUN_ON(*queue_);
        auto entries = std::move(pending_.front());
        pending_.pop_front();
        files_.set(libraryRecords(std::move(entries)));
    }));
}

}  // namespace sorven
