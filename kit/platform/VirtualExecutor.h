// A serial executor on a virtual clock, for tests: nothing runs until the test
// advances time, and then every task due by the new time runs in due order on
// the calling thread.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class VirtualExecutor final : public WorkQueue {
public:
    void post(Task task) override;
    void postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag = nullptr) override;
    bool isCurrent() const override;
    const Clock& clock() const override { return clock_; }

    // Moves the clock forward by `by`, running each due task at its own time.
    void advance(Duration by);
    // Runs what is due now.
    void runPending() { advance(Duration::zero()); }
    std::size_t pendingCount() const;

private:
    struct Entry {
        Task task;
        std::shared_ptr<CancelFlag> flag;
    };
    VirtualClock clock_;
    mutable Mutex mutex_;
    std::multimap<std::pair<Instant, std::uint64_t>, Entry> queue_ SORVEN_GUARDED_BY(mutex_);
    std::uint64_t sequence_ SORVEN_GUARDED_BY(mutex_) = 0;
    int running_ SORVEN_GUARDED_BY(mutex_) = 0;
};

}  // namespace sorven
