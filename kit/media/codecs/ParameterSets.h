// Format descriptions made from the parameter sets a stream carries: the
// stand-in for building a coded-video description from HEVC (VPS, SPS, PPS)
// or H.264 (SPS, PPS) units. The picture size is read from the sequence
// parameter set; units of the wrong type, truncated sets and sizes beyond
// what the decoders take are refused. Parameter sets come from phones on
// the network, so nothing here trusts a field before checking it. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/core/Size.h"
#include "kit/media/ByteBuffer.h"
#include "kit/media/FormatDescription.h"
#include "kit/platform/Result.h"

namespace sorven {

// The largest picture side a parameter set may announce.
inline constexpr std::int32_t maxCodedPictureSide = 8192;
// Longer parameter sets are refused; real ones are a few hundred bytes.
inline constexpr std::size_t maxParameterSetSize = 64 * 1024;

// The displayed size (after the conformance or cropping window) a sequence
// parameter set announces, NAL header included in `sps`. Nothing when the
// set cannot be read or the size is out of range.
std::optional<Size<std::int32_t>> hevcPictureSize(std::span<const std::uint8_t> sps);
std::optional<Size<std::int32_t>> h264PictureSize(std::span<const std::uint8_t> sps);

// 'hvc1' description with the sets in the order VPS, SPS, PPS. The error is
// a CodecStatus code (CodecStatus::badParameterSet) in the media category.
Result<FormatDescription> makeHEVCFormatDescription(const ByteBuffer& vps, const ByteBuffer& sps, const ByteBuffer& pps,
                                                    int nalUnitHeaderLength = 4);
// 'avc1' description with the sets in the order SPS, PPS.
Result<FormatDescription> makeH264FormatDescription(const ByteBuffer& sps, const ByteBuffer& pps,
                                                    int nalUnitHeaderLength = 4);

}  // namespace sorven
