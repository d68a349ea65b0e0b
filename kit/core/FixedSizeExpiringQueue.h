// A FixedSizeQueue whose entries are time-stamped when they arrive and which
// can also hand out only the entries younger than its expiration interval:
// with a size of 1 it is a "latest value, valid for a short while" slot.
// Expiry hides entries from `getNonExpired()` alone; every other operation
// sees them until they are dropped, dequeued or removed. An entry exactly as
// old as the interval has expired.
//
// Time comes from the given clock (the owner's: the host clock, or a test's
// virtual one); the clock must outlive the queue and its copies.
#pragma once

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "kit/core/FixedSizeQueue.h"
#include "kit/platform/Clock.h"

namespace sorven {

template <class T>
class FixedSizeExpiringQueue {
    struct Entry {
        Instant timeStamp;
        T item;
    };

public:
    using Action = typename FixedSizeQueue<Entry>::Action;

    FixedSizeExpiringQueue(int maxSize, double expirationInterval, bool threadSafe, const Clock& clock)
        : queue_(maxSize, threadSafe),
          expirationInterval_(expirationInterval),
          interval_(toDuration(expirationInterval)),
          clock_(&clock) {}

    int maxSize() const { return queue_.maxSize(); }
    double expirationInterval() const { return expirationInterval_; }
    AnyPublisher<Action> actionObserver() const { return queue_.actionObserver(); }

    std::size_t count() const { return queue_.count(); }
    bool isEmpty() const { return queue_.isEmpty(); }

    void enqueue(T item) {
        queue_.enqueueMade([&] { return Entry{clock_->now(), std::move(item)}; });
    }

    std::optional<T> dequeue() {
        auto entry = queue_.dequeue();
        if (!entry) return std::nullopt;
        return std::move(entry->item);
    }

    std::optional<T> front() const {
        return queue_.guardedValue([&]() -> std::optional<T> {
            if (queue_.array_.empty()) return std::nullopt;
            return queue_.array_.front().item;
        });
    }

    std::vector<T> get() const {
        return queue_.guardedValue([&] {
            std::vector<T> items;
            items.reserve(queue_.array_.size());
            for (const auto& e : queue_.array_) items.push_back(e.item);
            return items;
        });
    }

    std::vector<T> getNonExpired() const {
        // The time of the call, not of the read: taken before waiting for the guard.
        Instant now = clock_->now();
        return queue_.guardedValue([&] {
            std::vector<T> items;
            for (const auto& e : queue_.array_)
                if (now - e.timeStamp < interval_) items.push_back(e.item);
            return items;
        });
    }

    void removeAll() { queue_.removeAll(); }

private:
    // Exact nanoseconds, so an entry exactly as old as the interval compares
    // equal to it on a virtual clock. A negative or NaN interval expires
    // everything; a huge one nothing.
    static Duration toDuration(double seconds) {
        if (std::isnan(seconds) || seconds <= 0) return Duration::zero();
        if (seconds >= static_cast<double>(Duration::max().count()) / 1e9) return Duration::max();
        return std::chrono::round<Duration>(std::chrono::duration<double>(seconds));
    }

    FixedSizeQueue<Entry> queue_;
    double expirationInterval_;
    Duration interval_;
    const Clock* clock_;
};

}  // namespace sorven
