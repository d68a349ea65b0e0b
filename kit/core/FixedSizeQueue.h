// A first-in first-out queue that never holds more than `maxSize` entries:
// enqueueing into a full queue drops the oldest entry first and announces
// `droppedItem` on `actionObserver()` once per dropped entry, before the new
// one is appended. A size below 1 holds nothing: each new entry is dropped
// (and announced) at once.
//
// A copy has its own entries but shares the guard and the event stream with
// the queue it was copied from. In thread-safe mode every operation runs on
// the queue's own serial guard, and drop events are delivered there, while it
// is held; a subscriber may read the queue from the event (the guard is
// re-entrant on its own thread) but must not wait on another thread that
// uses it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

template <class T>
class FixedSizeQueue {
public:
    enum class Action { droppedItem };

    FixedSizeQueue(int maxSize, bool threadSafe)
        : maxSize_(maxSize),
          guard_(threadSafe ? std::make_shared<DispatchQueue>(DispatchQueue::uniqueLabel("co.sorven.barrier"))
                            : nullptr),
          actionObserverSubject_(std::make_shared<PassthroughSubject<Action>>()) {}

    FixedSizeQueue(const FixedSizeQueue& other)
        : maxSize_(other.maxSize_), guard_(other.guard_), actionObserverSubject_(other.actionObserverSubject_) {
        other.guarded([&] { array_ = other.array_; });
    }
    FixedSizeQueue& operator=(const FixedSizeQueue& other) {
        if (this == &other) return *this;
        std::deque<T> entries;
        other.guarded([&] { entries = other.array_; });
        maxSize_ = other.maxSize_;
        guard_ = other.guard_;
        actionObserverSubject_ = other.actionObserverSubject_;
        array_ = std::move(entries);
        return *this;
    }

    int maxSize() const { return maxSize_; }
    AnyPublisher<Action> actionObserver() const { return actionObserverSubject_->eraseToAnyPublisher(); }

    std::size_t count() const {
        return guardedValue([&] { return array_.size(); });
    }
    bool isEmpty() const {
        return guardedValue([&] { return array_.empty(); });
    }

    void enqueue(T item) {
        enqueueMade([&]() -> T&& { return std::move(item); });
    }

    std::optional<T> dequeue() {
        return guardedValue([&]() -> std::optional<T> {
            if (array_.empty()) return std::nullopt;
            std::optional<T> front(std::move(array_.front()));
            array_.pop_front();
            return front;
        });
    }

    std::optional<T> front() const {
        return guardedValue([&]() -> std::optional<T> {
            if (array_.empty()) return std::nullopt;
            return array_.front();
        });
    }

    std::vector<T> get() const {
        return guardedValue([&] { return std::vector<T>(array_.begin(), array_.end()); });
    }

    void removeAll() {
        std::deque<T> released;
        guarded([&] { released.swap(array_); });
    }

private:
    template <class U>
    friend class FixedSizeExpiringQueue;

    // Drops what must go, then appends what `make` returns; `make` runs after
    // the drop, inside the guard.
    template <class Make>
    void enqueueMade(Make&& make) {
        guarded([&] {
            std::size_t capacity = maxSize_ > 0 ? static_cast<std::size_t>(maxSize_) : 0;
            std::size_t drop = array_.size() >= capacity ? array_.size() - capacity + 1 : 0;
            if (capacity == 0) {
                // Nothing fits: the new entry itself is what is dropped.
                drop = array_.size() + 1;
                array_.clear();
            } else {
                array_.erase(array_.begin(), array_.begin() + static_cast<std::ptrdiff_t>(drop));
            }
            for (std::size_t i = 0; i < drop; ++i) actionObserverSubject_->send(Action::droppedItem);
            if (capacity > 0) array_.push_back(make());
        });
    }

    template <class F>
    void guarded(F&& body) const {
        if (guard_)
            guard_->sync(std::forward<F>(body));
        else
            body();
    }
    template <class F>
    auto guardedValue(F&& body) const {
        std::optional<decltype(body())> result;
        guarded([&] { result.emplace(body()); });
        return std::move(*result);
    }

    int maxSize_;
    std::shared_ptr<DispatchQueue> guard_;  // only in thread-safe mode
    std::shared_ptr<PassthroughSubject<Action>> actionObserverSubject_;
    std::deque<T> array_;  // oldest first
};

}  // namespace sorven
