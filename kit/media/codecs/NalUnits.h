// The two framings of NAL units that meet in the codecs: Annex B (each unit
// behind a start code, as blocks travel between processes) and four-byte
// big-endian length prefixes (as units sit in samples). Pure functions over
// caller-owned bytes; the walks never read past the data they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sorven {

inline constexpr std::array<std::uint8_t, 4> annexBStartCode{0, 0, 0, 1};
inline constexpr std::size_t lengthPrefixSize = 4;

// Units of 2^32 bytes or more cannot be given a four-byte length.
constexpr bool fitsLengthPrefix(std::size_t size) { return size <= 0xFFFFFFFFull; }

// The units of an Annex-B run whose start codes have three or four bytes,
// without their start codes and with trailing zero bytes dropped (a unit
// never ends in zero; those belong to the next start code). Bytes before the
// first start code are not a unit.
std::vector<std::span<const std::uint8_t>> annexBNalUnits(std::span<const std::uint8_t> data);

// The units of a run of length-prefixed units. Nothing when a prefix is cut
// short or a length runs past the bytes left: the run is malformed and none
// of it can be trusted.
std::optional<std::vector<std::span<const std::uint8_t>>> lengthPrefixedNalUnits(std::span<const std::uint8_t> data);

// Appends the unit behind its four-byte length. False, and nothing appended,
// for a unit of 2^32 bytes or more.
bool appendLengthPrefixed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit);

// Appends the unit behind a four-byte start code.
void appendAnnexB(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit);

}  // namespace sorven
