/*
 * Keeps tasks in a map ordered by due time, then by posting number, so equal times run in posting
 * order. Tasks run inside advance(), on its caller's thread. The clock steps to a task's due time
 * first, so work it posts is timed from there and runs in the same pass if due by the target.
 */
#include "kit/platform/VirtualExecutor.h"

namespace sorven {

void VirtualExecutor::post(Task task) { postAfter(Duration::zero(), std::move(task)); }

void VirtualExecutor::postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag) {
    MutexLock lock(mutex_);
    auto due = clock_.now() + (delay < Duration::zero() ? Duration::zero() : delay);
    queue_.emplace(std::make_pair(due, sequence_++), Entry{std::move(task), std::move(flag)});
}

bool VirtualExecutor::isCurrent() const {
    MutexLock lock(mutex_);
    return running_ > 0;
}

std::size_t VirtualExecutor::pendingCount() const {
    MutexLock lock(mutex_);
    return queue_.size();
}

void VirtualExecutor::advance(Duration by) {
    const Instant target = clock_.now() + by;
    while (true) {
        Entry entry;
        {
            MutexLock lock(mutex_);
            if (queue_.empty() || queue_.begin()->first.first > target) break;
            auto it = queue_.begin();
            if (it->first.first > clock_.now()) clock_.set(it->first.first);
            entry = std::move(it->second);
            queue_.erase(it);
            ++running_;
        }
        // Run with the mutex free, because a task may call postAfter() or isCurrent(), which lock
        // it.
        if (!entry.flag || !entry.flag->isCancelled()) entry.task();
        MutexLock lock(mutex_);
        --running_;
    }
    clock_.set(target);
}

}  // namespace sorven
