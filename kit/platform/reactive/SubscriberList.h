// The subscribers of one subject as a copy-on-write list (internal). Sending
// takes a snapshot under the subject's lock by copying one shared_ptr, then
// delivers outside the lock, so a send allocates nothing however many
// subscribers there are; only subscribing and cancelling copy the list.
// Not synchronised itself: the owning subject guards it with its own mutex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "kit/platform/Cancellable.h"
#include "kit/platform/reactive/Subscription.h"

namespace sorven::reactive_detail {

template <class T>
class SubscriberList {
public:
    using Entry = std::shared_ptr<Subscription<T>>;
    using Snapshot = std::shared_ptr<const std::vector<Entry>>;

    Snapshot snapshot() const { return entries_; }
    Snapshot takeAll() { return std::exchange(entries_, nullptr); }
    std::size_t size() const { return entries_ ? entries_->size() : 0; }

    void add(Entry entry) {
        auto next = std::make_shared<std::vector<Entry>>();
        next->reserve(size() + 1);
        if (entries_) *next = *entries_;
        next->push_back(std::move(entry));
        entries_ = std::move(next);
    }

    void remove(const Subscription<T>* subscription) {
        if (!entries_) return;
        auto next = std::make_shared<std::vector<Entry>>();
        next->reserve(entries_->size());
        std::copy_if(entries_->begin(), entries_->end(), std::back_inserter(*next),
                     [&](const Entry& e) { return e.get() != subscription; });
        if (next->size() == entries_->size()) return;
        entries_ = next->empty() ? nullptr : std::move(next);
    }

private:
    Snapshot entries_;
};

template <class T>
void deliverAll(const typename SubscriberList<T>::Snapshot& snapshot, const T& value) {
    if (!snapshot) return;
    for (const auto& s : *snapshot) s->deliver(value);
}

template <class T>
void completeAll(const typename SubscriberList<T>::Snapshot& snapshot) {
    if (!snapshot) return;
    for (const auto& s : *snapshot) s->complete();
}

// The Cancellable handed to a subscriber. It holds the owner weakly, so a
// subscription may outlive its subject; `Owner::remove` takes the owner's lock.
template <class Owner, class T>
Cancellable cancellableFor(std::weak_ptr<Owner> owner, std::shared_ptr<Subscription<T>> subscription) {
    return Cancellable([owner = std::move(owner), subscription = std::move(subscription)] {
        subscription->deactivate();
        if (auto o = owner.lock()) o->remove(subscription.get());
    });
}

}  // namespace sorven::reactive_detail
