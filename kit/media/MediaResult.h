// A value or the error that kept it from being made: what the media
// conversions return where the platform would throw or hand back a status.
// Errors are std::error_code values of the media categories (MediaStatus.h
// and the operations' own small enumerations), so a caller can compare
// against a case (`result.error() == MuteError::noDataBuffer`) or log the
// code's value.
#pragma once

#include <system_error>
#include <utility>
#include <variant>

namespace sorven {

template <class T>
class MediaResult {
public:
    MediaResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    // The value made in place from `args`.
    template <class... Args>
    explicit MediaResult(std::in_place_t, Args&&... args)
        : state_(std::in_place_index<0>, std::forward<Args>(args)...) {}
    MediaResult(std::error_code error) : state_(std::in_place_index<1>, error) {}
    template <class E>
    requires std::is_error_code_enum_v<E> MediaResult(E error) : MediaResult(std::error_code(make_error_code(error))) {}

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

    // Only when !ok().
    std::error_code error() const { return std::get<1>(state_); }

private:
    std::variant<T, std::error_code> state_;
};

}  // namespace sorven
