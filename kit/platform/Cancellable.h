// Ownership of a subscription or a scheduled task: cancelling it (or letting
// it go out of scope) stops further deliveries. Cancelling twice is harmless
// and cancelling from inside the delivery being cancelled is safe.
#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "kit/platform/Mutex.h"

namespace sorven {

class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    ~Cancellable() { cancel(); }

    Cancellable(Cancellable&& other) noexcept : onCancel_(std::exchange(other.onCancel_, nullptr)) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            onCancel_ = std::exchange(other.onCancel_, nullptr);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;

    void cancel() {
        if (auto fn = std::exchange(onCancel_, nullptr)) fn();
    }
    bool isActive() const { return onCancel_ != nullptr; }

private:
    std::function<void()> onCancel_;
};

// The subscriptions an owner keeps; all are cancelled when it goes away.
class CancellableSet {
public:
    CancellableSet() = default;
    CancellableSet(CancellableSet&&) = delete;
    ~CancellableSet() { cancelAll(); }

    void insert(Cancellable c) {
        MutexLock lock(mutex_);
        items_.push_back(std::move(c));
    }
    void cancelAll() {
        std::vector<Cancellable> items;
        {
            MutexLock lock(mutex_);
            items.swap(items_);
        }
        // Cancelled outside the lock: a cancel may re-enter this set.
        for (auto& c : items) c.cancel();
    }
    std::size_t size() const {
        MutexLock lock(mutex_);
        return items_.size();
    }

private:
    mutable Mutex mutex_;
    std::vector<Cancellable> items_ SORVEN_GUARDED_BY(mutex_);
};

// Subscriptions kept by key, so one can be replaced or dropped on its own
// (one per connection, one per device, ...).
template <class Key>
class CancellableTable {
public:
    ~CancellableTable() { removeAll(); }

    void set(const Key& key, Cancellable c) {
        Cancellable old;
        {
            MutexLock lock(mutex_);
            auto& slot = items_[key];
            old = std::exchange(slot, std::move(c));
        }
    }
    void remove(const Key& key) {
        Cancellable old;
        {
            MutexLock lock(mutex_);
            auto it = items_.find(key);
            if (it == items_.end()) return;
            old = std::move(it->second);
            items_.erase(it);
        }
    }
    bool contains(const Key& key) const {
        MutexLock lock(mutex_);
        return items_.count(key) != 0;
    }
    std::size_t size() const {
        MutexLock lock(mutex_);
        return items_.size();
    }
    void removeAll() {
        std::map<Key, Cancellable> items;
        {
            MutexLock lock(mutex_);
            items.swap(items_);
        }
    }

private:
    mutable Mutex mutex_;
    std::map<Key, Cancellable> items_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
