// The recording bit rate the user chose from the menu.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "kit/core/StructuredUserDefault.h"

namespace sorven {

enum class Bitrate { low, medium, high };

std::uint64_t bitrateInMegabits(Bitrate bitrate);

// A JSON object with exactly one key naming the case, holding an empty
// object: {"low":{}}, {"medium":{}}, {"high":{}}.
void to_json(nlohmann::json& json, Bitrate bitrate);
// Throws `BitrateDecodingError` unless exactly one of the three case keys is
// present (other keys do not count) and holds an object.
void from_json(const nlohmann::json& json, Bitrate& bitrate);

struct BitrateDecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <>
inline constexpr bool isStructuredUserDefault<Bitrate> = true;

}  // namespace sorven
