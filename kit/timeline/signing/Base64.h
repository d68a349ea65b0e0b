// Standard base64 (RFC 4648 alphabet, "=" fill, no line breaks) for the
// signer's store keys and values and its key tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorven::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Every character outside the alphabet (line breaks, spaces, fill) is
// skipped. Nothing when the remaining characters cannot be whole bytes
// (one character left over).
std::optional<std::vector<std::uint8_t>> decodeIgnoringUnknown(std::string_view text);

}  // namespace sorven::base64
