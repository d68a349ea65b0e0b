// Splits an Annex-B HEVC elementary stream (a file, say) into access units,
// each one block of whole NAL units behind four-byte start codes, as the
// camera socket carries one per picture. Once the current unit holds a
// slice, a new one starts at a parameter set, an access unit delimiter, a
// prefix SEI (or reserved prefix type), or a slice that begins a picture
// (first_slice_segment_in_pic_flag); parameter sets and prefix SEI therefore
// travel with the picture they precede, suffix SEI with the one they follow.
// Bytes that hold no slice are not an access unit and are dropped. A pure
// function over caller-owned bytes; it never reads past them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kit/media/ByteBuffer.h"

namespace sorven {

std::vector<ByteBuffer> hevcAccessUnits(std::span<const std::uint8_t> stream);

}  // namespace sorven
