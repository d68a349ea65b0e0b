// What an operator holds of its sources (internal): their subscriptions, and
// whether its own subscriber has cancelled. A source may deliver (and even
// finish) inside `subscribe`, before its Cancellable exists; a subscription
// attached after `release` or `cancel` is therefore cancelled on arrival.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Mutex.h"

namespace sorven::reactive_detail {

class Upstream {
public:
    void attach(Cancellable subscription) {
        {
            MutexLock lock(mutex_);
            if (!released_) {
                held_.push_back(std::move(subscription));
                return;
            }
        }
        subscription.cancel();
    }

    // The operator needs its sources no more (it finished on its own).
    void release() {
        std::vector<Cancellable> held;
        {
            MutexLock lock(mutex_);
            released_ = true;
            held.swap(held_);
        }
        // Outside the lock: cancelling may re-enter this operator.
        for (auto& c : held) c.cancel();
    }

    // The subscriber is gone: nothing may reach it from here on.
    void cancel() {
        cancelled_.store(true, std::memory_order_release);
        release();
    }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    Mutex mutex_;
    std::atomic<bool> cancelled_{false};
    bool released_ SORVEN_GUARDED_BY(mutex_) = false;
    std::vector<Cancellable> held_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven::reactive_detail
