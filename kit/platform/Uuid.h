// Random (version 4) UUIDs in their upper-case hyphenated text form, as the
// product writes them everywhere (queue labels, device ids).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorven {

using UuidBytes = std::array<std::uint8_t, 16>;

UuidBytes makeUuidBytes();
std::string uuidToString(const UuidBytes& bytes);           // upper-case
std::optional<UuidBytes> parseUuid(std::string_view text);  // either case
inline std::string makeUuidString() { return uuidToString(makeUuidBytes()); }

}  // namespace sorven
