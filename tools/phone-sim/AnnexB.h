// Cutting an HEVC Annex-B byte stream into access units, the unit a phone
// sends per message. Units come out with every NAL unit behind a four-byte
// start code, as the receiving decoder expects, whatever the input used.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kit/media/ByteBuffer.h"

namespace sorven::tools {

// The NAL units of a stream (start codes of three or four bytes), without
// their start codes.
std::vector<std::span<const std::uint8_t>> nalUnits(std::span<const std::uint8_t> stream);

// The stream's access units. A new unit starts at an access unit delimiter,
// a parameter set or prefix SEI, or a slice that begins a picture, once the
// current unit holds a picture.
std::vector<ByteBuffer> accessUnits(std::span<const std::uint8_t> stream);

// The HEVC NAL unit type of a unit without its start code.
inline int nalUnitType(std::span<const std::uint8_t> nal) { return nal.empty() ? -1 : (nal[0] >> 1) & 0x3f; }

}  // namespace sorven::tools
