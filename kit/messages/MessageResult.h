// A value or the SorvenMessageError that kept it from being made: what the
// codec and the packed readers return instead of throwing.
#pragma once

#include <utility>
#include <variant>

#include "kit/messages/SorvenMessageError.h"

namespace sorven {

template <class T>
class MessageResult {
public:
    MessageResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    MessageResult(SorvenMessageError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when !ok().
    const SorvenMessageError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, SorvenMessageError> state_;
};

}  // namespace sorven
