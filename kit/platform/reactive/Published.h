// A published property: a value that announces every assignment to its
// subscribers (the `$property` stream of the design). The announcement comes
// first, on the assigning thread, and the value is stored after it — so a
// subscriber that reads the property inside its sink still sees the old value;
// code that needs the new one reads what it is given, or hops with receiveOn.
// Every assignment is announced, equal or not. A new subscriber gets the
// newest value first: the one being announced if an assignment is under way.
// Reading, assigning, subscribing and cancelling are safe from any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <utility>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/SubscriberList.h"

namespace sorven {

template <class T>
class Published {
public:
    Published() requires std::default_initializable<T> : Published(T{}) {}
    explicit Published(T initial) : state_(std::make_shared<State>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const {
        MutexLock lock(state_->mutex);
        return state_->value;
    }
    void set(T value) { state_->assign(std::move(value)); }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    AnyPublisher<T> publisher() const {
        return AnyPublisher<T>([state = state_](Observer<T> o) { return state->subscribe(std::move(o), state); });
    }

private:
    struct State {
        using Snapshot = typename reactive_detail::SubscriberList<T>::Snapshot;

        explicit State(T initial) : value(std::move(initial)) {}

        // Assignments are numbered so that, when several overlap (from several
        // threads, or a sink assigning again), the newest one is what remains
        // stored, whichever finishes announcing last.
        void assign(T v) {
            Snapshot snapshot;
            std::uint64_t number;
            {
                MutexLock lock(mutex);
                number = ++lastAnnounced;
                announcing = &v;
                announcingNumber = number;
                snapshot = subscribers.snapshot();
            }
            try {
                reactive_detail::deliverAll<T>(snapshot, v);
            } catch (...) {
                MutexLock lock(mutex);
                if (announcingNumber == number) announcing = nullptr;
                throw;
            }
            MutexLock lock(mutex);
            if (number > lastStored) {
                value = std::move(v);
                lastStored = number;
            }
            if (announcingNumber == number) announcing = nullptr;
        }

        Cancellable subscribe(Observer<T> observer, const std::shared_ptr<State>& self) {
            auto subscription = std::make_shared<reactive_detail::Subscription<T>>(std::move(observer));
            T initial = [&] {
                MutexLock lock(mutex);
                subscribers.add(subscription);
                return announcing ? *announcing : value;
            }();
            subscription->deliver(initial);
            return reactive_detail::cancellableFor(std::weak_ptr<State>(self), std::move(subscription));
        }

        void remove(const reactive_detail::Subscription<T>* subscription) {
            MutexLock lock(mutex);
            subscribers.remove(subscription);
        }

        mutable Mutex mutex;
        T value SORVEN_GUARDED_BY(mutex);
        // The newest assignment still being announced (it lives on the assigning
        // thread's stack until stored), so a subscriber joining meanwhile starts
        // from it rather than from the value it is about to replace.
        const T* announcing = nullptr;
        std::uint64_t announcingNumber SORVEN_GUARDED_BY(mutex) = 0;
        std::uint64_t lastAnnounced SORVEN_GUARDED_BY(mutex) = 0;
        std::uint64_t lastStored SORVEN_GUARDED_BY(mutex) = 0;
        reactive_detail::SubscriberList<T> subscribers SORVEN_GUARDED_BY(mutex);
    };

    std::shared_ptr<State> state_;
};

}  // namespace sorven
