// The shared state behind PassthroughSubject and CurrentValueSubject
// (internal): subscribers, whether the stream finished and, for a current-value
// subject, the value. Publishers made from a subject keep this alive, so a
// subscription may outlive the subject object; cancelling stays safe.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/SubscriberList.h"

namespace sorven::reactive_detail {

template <class T>
class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    explicit SubjectCore(std::optional<T> current) : current_(std::move(current)) {}

    void send(const T& value) {
        typename SubscriberList<T>::Snapshot snapshot;
        {
            MutexLock lock(mutex_);
            if (finished_) return;
            if (current_) *current_ = value;
            snapshot = subscribers_.snapshot();
        }
        deliverAll<T>(snapshot, value);
    }

    void finish() {
        typename SubscriberList<T>::Snapshot snapshot;
        {
            MutexLock lock(mutex_);
            if (finished_) return;
            finished_ = true;
            snapshot = subscribers_.takeAll();
        }
        completeAll<T>(snapshot);
    }

    Cancellable subscribe(Observer<T> observer) {
        auto subscription = std::make_shared<Subscription<T>>(std::move(observer));
        std::optional<T> initial;
        bool finished;
        {
            MutexLock lock(mutex_);
            finished = finished_;
            if (!finished) {
                subscribers_.add(subscription);
                initial = current_;
            }
        }
        if (finished) {
            subscription->complete();
            return Cancellable{};
        }
        if (initial) subscription->deliver(*initial);
        return cancellableFor(this->weak_from_this(), std::move(subscription));
    }

    void remove(const Subscription<T>* subscription) {
        MutexLock lock(mutex_);
        subscribers_.remove(subscription);
    }

    // Only for a core made with a current value.
    T current() const {
        MutexLock lock(mutex_);
        return *current_;
    }

    std::size_t subscriberCount() const {
        MutexLock lock(mutex_);
        return subscribers_.size();
    }

    AnyPublisher<T> publisher() {
        return AnyPublisher<T>(
            [self = this->shared_from_this()](Observer<T> o) { return self->subscribe(std::move(o)); });
    }

private:
    mutable Mutex mutex_;
    std::optional<T> current_ SORVEN_GUARDED_BY(mutex_);
    bool finished_ SORVEN_GUARDED_BY(mutex_) = false;
    SubscriberList<T> subscribers_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven::reactive_detail
