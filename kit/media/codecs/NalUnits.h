// The two framings of NAL units that meet in the codecs: Annex B (each unit
// behind a start code, as blocks travel between processes and as decoding
// sessions take them) and four-byte big-endian length prefixes (as an
// encoder hands its units out), and what a decoder does with a unit of each
// type. Pure functions over caller-owned bytes; the walks never read past
// the data they are given.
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

// The bytes after the start code (zero bytes then a one) that opens `data`;
// all of `data` when it opens with none.
std::span<const std::uint8_t> withoutLeadingStartCode(std::span<const std::uint8_t> data);

// What a decoder does with a unit, by the type in its first byte.
struct UnitRole {
    enum class Kind {
        drop,                // never decoded (other picture types, SEI, delimiters)
        parameterSet,        // kept at `parameterSet` (0 first) until the next of its type
        picture,             // decoded with the format in place
        independentPicture,  // rebuilds the format from the kept sets, then is decoded
    };
    Kind kind = Kind::drop;
    std::size_t parameterSet = 0;
    friend bool operator==(const UnitRole&, const UnitRole&) = default;
};

// H.264: SPS (7) and PPS (8) are sets 0 and 1, a non-IDR slice (1) a
// picture, an IDR slice (5) an independent picture. HEVC: VPS, SPS and PPS
// (32-34) are sets 0-2, TRAIL_R (1) a picture, IDR_N_LP (20) an
// independent picture. Any other type, or another codec, is dropped.
UnitRole unitRole(std::uint32_t codecType, std::uint8_t header);
// How many parameter sets a format of the codec is made from (0 for an unknown codec).
std::size_t parameterSetCount(std::uint32_t codecType);

}  // namespace sorven
