/*
 * Queues decoded pictures under a mutex and hands out the newest one that is due; pictures must be
 * pushed in time order, since taking stops at the first one later than the item time.
 */
#include "kit/media/assets/PlayerVideoOutput.h"

namespace sorven {

void PlayerVideoOutput::push(const MediaTime& time, PixelBuffer picture) {
    MutexLock lock(mutex_);
    entries_.push_back({time, std::move(picture)});
}

std::optional<PixelBuffer> PlayerVideoOutput::copyNewPixelBuffer(const MediaTime& itemTime) {
    std::optional<PixelBuffer> newest;
    // Pictures passed over go back to their pool outside the lock.
    std::deque<Entry> passed;
    {
        MutexLock lock(mutex_);
        while (!entries_.empty() && entries_.front().time <= itemTime) {
            passed.push_back(std::move(entries_.front()));
            entries_.pop_front();
        }
    }
    // With pictures at 0, 40 and 80 ms, asking for 50 ms returns the one at 40, and asking again
    // returns nothing.
    if (!passed.empty()) newest = std::move(passed.back().picture);
    return newest;
}

std::size_t PlayerVideoOutput::size() const {
    MutexLock lock(mutex_);
    return entries_.size();
}

void PlayerVideoOutput::clear() {
    // Declared before the lock, so the pictures are destroyed after it is released.
    std::deque<Entry> dropped;
    MutexLock lock(mutex_);
    dropped.swap(entries_);
}

}  // namespace sorven
