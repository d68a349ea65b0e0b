// Marks a type whose settings values are kept in their JSON form rather than
// as a plain store value. A type opts in by specialising
// `isStructuredUserDefault` and providing nlohmann-json `to_json`/`from_json`
// (a decode that does not fit throws, which a setting reads as no value).
// The mark lives in the core rather than with the settings, so that a value
// type below them (a message record) can opt in without reaching them.
#pragma once

#include <nlohmann/json.hpp>

namespace sorven {

template <class T>
inline constexpr bool isStructuredUserDefault = false;

template <class T>
concept StructuredUserDefault = isStructuredUserDefault<T> && requires(const T& value, const nlohmann::json& json) {
    {nlohmann::json(value)};
    {json.get<T>()};
};

}  // namespace sorven
