// One subscriber's end of a subject (internal). The subject's list and the
// subscriber's Cancellable share it; a snapshot being delivered keeps it alive,
// so a sink may cancel itself or others mid-delivery without freeing the
// callback it is running.
#pragma once

#include <atomic>
#include <utility>

#include "kit/platform/reactive/Observer.h"

namespace sorven::reactive_detail {

template <class T>
class Subscription {
public:
    explicit Subscription(Observer<T> observer) : observer_(std::move(observer)) {}

    // Checked right before each call, so once `deactivate` returns on this
    // thread nothing further reaches the observer from a snapshot taken earlier.
    void deliver(const T& v) const {
        if (active_.load(std::memory_order_acquire)) observer_.value(v);
    }
    // At most once, and never after a cancel.
    void complete() {
        if (active_.exchange(false, std::memory_order_acq_rel)) observer_.finished();
    }
    void deactivate() { active_.store(false, std::memory_order_release); }
    bool isActive() const { return active_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> active_{true};
    const Observer<T> observer_;
};

}  // namespace sorven::reactive_detail
