// A value or the HTTP client's error: what every completion of the client
// and of the callers built on it receives.
#pragma once

#include <utility>
#include <variant>

#include "kit/platform/http/HttpError.h"

namespace sorven {

template <class T>
class HttpResult {
public:
    HttpResult(T value) : content_(std::in_place_index<0>, std::move(value)) {}
    HttpResult(HttpError error) : content_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return content_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(content_); }
    T& value() & { return std::get<0>(content_); }
    T&& value() && { return std::get<0>(std::move(content_)); }
    const HttpError& error() const { return std::get<1>(content_); }

private:
    std::variant<T, HttpError> content_;
};

}  // namespace sorven
