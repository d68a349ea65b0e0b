// A stream that the owner feeds by hand: each `send` reaches the subscribers
// present at that moment, on the sending thread; later subscribers see only
// later values. Safe to send, subscribe and cancel from any thread at once.
#pragma once

#include <memory>

#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/SubjectCore.h"

namespace sorven {

template <class T>
class PassthroughSubject {
public:
    PassthroughSubject() : core_(std::make_shared<reactive_detail::SubjectCore<T>>(std::nullopt)) {}
    PassthroughSubject(const PassthroughSubject&) = delete;
    PassthroughSubject& operator=(const PassthroughSubject&) = delete;

    void send(const T& value) { core_->send(value); }
    // Ends the stream: subscribers are told once and dropped; later sends are
    // ignored and later subscribers are told at once.
    void send(Completion) { core_->finish(); }

    AnyPublisher<T> eraseToAnyPublisher() const { return core_->publisher(); }
    [[nodiscard]] Cancellable sink(std::function<void(const T&)> onValue,
                                   std::function<void()> onCompletion = nullptr) const {
        return core_->subscribe(Observer<T>{std::move(onValue), std::move(onCompletion)});
    }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    std::shared_ptr<reactive_detail::SubjectCore<T>> core_;
};

}  // namespace sorven
