// What an operator holds of its sources (internal): their subscriptions, and
// whether its own subscriber has cancelled. A source may deliver (and even
// finish) inside `subscribe`, before its Cancellable exists; a subscription
// attached after `release` or `cancel` is therefore cancelled on arrival.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/platform/Cancellable.h"

namespace sorven::reactive_detail {

class Upstream {
public:
    void attach(Cancellable subscription) {
        {
            std::lock_guard lock(mutex_);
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
            std::lock_guard lock(mutex_);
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
    std::mutex mutex_;
    std::atomic<bool> cancelled_{false};
    bool released_ = false;
    std::vector<Cancellable> held_;
};

}  // namespace sorven::reactive_detail
