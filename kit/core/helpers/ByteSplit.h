// Cutting a byte buffer into the pieces between occurrences of a separator,
// as the codecs do with Annex-B streams at the 00 00 00 01 start code. The
// pieces view the caller's buffer, so a frame is never copied to be split.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sorven {

// Separators at either end or next to each other leave no empty pieces; a
// buffer without the separator is its own only piece. An empty separator
// does not split: the whole (non-empty) buffer is the one piece.
std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> data,
                                                 std::span<const std::uint8_t> separator);

}  // namespace sorven
