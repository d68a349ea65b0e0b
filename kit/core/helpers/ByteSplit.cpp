/*
 * Walks the buffer once, jumping between possible separator starts, and records the stretch before
 * each match and the tail after the last.
 */
#include "kit/core/helpers/ByteSplit.h"

#include <cstring>

namespace sorven {

std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> data,
                                                 std::span<const std::uint8_t> separator) {
    std::vector<std::span<const std::uint8_t>> pieces;
    if (data.empty()) return pieces;
    if (separator.empty()) {
        pieces.push_back(data);
        return pieces;
    }
    const std::uint8_t* const begin = data.data();
    const std::uint8_t* const end = begin + data.size();
    const std::uint8_t* position = begin;
    // memchr finds candidates for the first byte at vector speed; a compressed
    // stream rarely repeats that byte, so few candidates need the full compare.
    for (const std::uint8_t* scan = begin; static_cast<std::size_t>(end - scan) >= separator.size();) {
        // The search length leaves out the last separator.size() - 1 bytes, so a candidate always
        // has room for the full compare.
        const auto* candidate = static_cast<const std::uint8_t*>(
            std::memchr(scan, separator[0], static_cast<std::size_t>(end - scan) - separator.size() + 1));
        if (!candidate) break;
        if (std::memcmp(candidate + 1, separator.data() + 1, separator.size() - 1) != 0) {
            // Moves one byte only, as a real match may start inside the failed one: in 00 00 00 00
            // 01 the start code begins at the second byte.
            scan = candidate + 1;
            continue;
        }
        // Equal positions mean a separator at the start or right after another.
        if (candidate > position)
            pieces.push_back(data.subspan(static_cast<std::size_t>(position - begin),
                                          static_cast<std::size_t>(candidate - position)));
        position = scan = candidate + separator.size();
    }
    if (position < end) pieces.push_back(data.subspan(static_cast<std::size_t>(position - begin)));
    return pieces;
}

}  // namespace sorven
