// A value or the error that kept it from being made: what the media
// conversions, the message codec and the HTTP client return where the
// platform would throw or hand back a status. `E` is the error: by default a
// std::error_code of a component's category, so a caller can compare against
// a case (`result.error() == MuteError::noDataBuffer`) or log the code's
// value; or a component's own error record (`HttpError`,
// `SorvenMessageError`). A result left unread is a compile error.
// A plain value: no thread of its own, used on whichever queue holds it.
#pragma once

#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace sorven {

template <class T, class E = std::error_code>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    // The value made in place from `args`.
    template <class... Args>
    explicit Result(std::in_place_t, Args&&... args) : state_(std::in_place_index<0>, std::forward<Args>(args)...) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
    // An error code's enumeration case, for results that carry error codes.
    template <class Code>
    requires(std::is_same_v<E, std::error_code>&& std::is_error_code_enum_v<Code>) Result(Code error)
        : Result(std::error_code(make_error_code(error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when !ok(). A temporary result hands its error out by value.
    const E& error() const& { return std::get<1>(state_); }
    E error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, E> state_;
};

}  // namespace sorven
