// A stream with a value: a new subscriber gets the current value first, then
// every later one. `send` stores the value and then delivers it, so a
// subscriber reading `value()` sees the value it is being given. Safe to send,
// read, subscribe and cancel from any thread at once.
#pragma once

#include <memory>

#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/SubjectCore.h"

namespace sorven {

template <class T>
class CurrentValueSubject {
public:
    explicit CurrentValueSubject(T initial)
        : core_(std::make_shared<reactive_detail::SubjectCore<T>>(std::optional<T>(std::move(initial)))) {}
    CurrentValueSubject(const CurrentValueSubject&) = delete;
    CurrentValueSubject& operator=(const CurrentValueSubject&) = delete;

    T value() const { return core_->current(); }
    void send(const T& value) { core_->send(value); }
    // Ends the stream; the value stays readable and later subscribers get only
    // the completion.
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
