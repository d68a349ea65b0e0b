// Writing the scene model's JSON: optional fields are written as null rather
// than left out, so a reader sees every key the model has.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace sorven {

template <class T>
nlohmann::json jsonOrNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace sorven
