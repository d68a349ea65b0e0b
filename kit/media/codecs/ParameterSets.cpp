/*
 * Reads the picture size out of a sequence parameter set and builds a format description from it
 * and its companion sets. The make functions check each unit's type and length first, then have
 * the size read, then pass the sets on. Fields have variable length, so even those whose value is
 * unused must be consumed in order, or every later one would be read from the wrong bit. Read
 * failures are gathered in the reader and checked once before the size is computed.
 */
#include "kit/media/codecs/ParameterSets.h"

#include "kit/media/codecs/BitReader.h"
#include "kit/media/codecs/CodecStatus.h"

namespace sorven {

using codecs_detail::BitReader;

namespace {

// Takes 64-bit values because a cropping window larger than the picture makes the difference
// negative; that is refused here, before the narrowing casts.
std::optional<Size<std::int32_t>> checkedSize(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || width > maxCodedPictureSide || height > maxCodedPictureSide) return std::nullopt;
    return Size<std::int32_t>{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// profile_tier_level(1, maxSubLayersMinus1) of an HEVC SPS or VPS.
void skipProfileTierLevel(BitReader& reader, unsigned maxSubLayersMinus1) {
    reader.skip(88);  // general profile space, tier, idc, compatibility and constraint flags
    reader.skip(8);   // general_level_idc
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    // The presence flags of all sub-layers come before the data of the first one, so they are
    // remembered and acted on in a second loop.
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = reader.flag();
        levelPresent[i] = reader.flag();
    }
    // Once there is a sub-layer, the flag pairs are padded to eight: with two sub-layers, six more
    // pairs are skipped, 16 bits in all.
    if (maxSubLayersMinus1 > 0)
        for (unsigned i = maxSubLayersMinus1; i < 8; ++i) reader.skip(2);
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) reader.skip(88);
        if (levelPresent[i]) reader.skip(8);
    }
}

// Sets of these profiles carry chroma format, bit depths and scaling lists after the set id. A
// wrong answer here would shift every field that follows.
bool isH264ProfileWithChromaInfo(unsigned profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135: return true;
        default: return false;
    }
}

// False for a delta outside -128..127: no encoder writes one, and adding it
// could overflow.
bool skipH264ScalingList(BitReader& reader, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && reader.ok(); ++j) {
        // A next value of zero ends the coded deltas; the rest of the list repeats the last value
        // and takes no bits.
        if (next != 0) {
            const std::int32_t delta = reader.signedGolomb();
            if (delta < -128 || delta > 127) return false;
            // Adding 256 keeps the left side of the remainder from going negative: last 8 and
            // delta -10 give 254, while delta -8 gives 0 and ends the list.
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    // Also reached when the data ran out midway; h264PictureSize finds that out from its own check
    // of the reader.
    return true;
}

bool hevcTypeIs(const ByteBuffer& unit, int type) {
    return unit.size() >= 2 && unit.size() <= maxParameterSetSize && ((unit[0] >> 1) & 0x3F) == type;
}

bool h264TypeIs(const ByteBuffer& unit, int type) {
    return unit.size() >= 1 && unit.size() <= maxParameterSetSize && (unit[0] & 0x1F) == type;
}

}  // namespace

std::optional<Size<std::int32_t>> hevcPictureSize(std::span<const std::uint8_t> sps) {
    if (sps.size() < 3 || sps.size() > maxParameterSetSize) return std::nullopt;
    // The two bytes left out are the NAL header.
    BitReader reader(sps.subspan(2));
    reader.skip(4);  // sps_video_parameter_set_id
    const unsigned maxSubLayersMinus1 = reader.bits(3);
    if (maxSubLayersMinus1 > 6) return std::nullopt;
    reader.skip(1);  // sps_temporal_id_nesting_flag
    skipProfileTierLevel(reader, maxSubLayersMinus1);
    if (reader.unsignedGolomb() > 15) return std::nullopt;  // sps_seq_parameter_set_id
    const unsigned chromaFormat = reader.unsignedGolomb();
    if (chromaFormat > 3) return std::nullopt;
    // The flag is in the stream just for format 3 (4:4:4), and the short-circuit keeps the reader
    // from taking a bit otherwise.
    bool separateColourPlanes = chromaFormat == 3 && reader.flag();
    const std::int64_t width = reader.unsignedGolomb();
    const std::int64_t height = reader.unsignedGolomb();
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    if (reader.flag()) {  // conformance_window_flag
        left = reader.unsignedGolomb();
        right = reader.unsignedGolomb();
        top = reader.unsignedGolomb();
        bottom = reader.unsignedGolomb();
    }
    if (!reader.ok()) return std::nullopt;
    // Window offsets count chroma samples, so they are doubled where chroma is halved: both ways
    // for 4:2:0, across only for 4:2:2. A coded height of 1088 with a bottom offset of 4 gives
    // 1088 - 2 * 4 = 1080.
    const int subWidth = !separateColourPlanes && (chromaFormat == 1 || chromaFormat == 2) ? 2 : 1;
    const int subHeight = !separateColourPlanes && chromaFormat == 1 ? 2 : 1;
    return checkedSize(width - subWidth * (left + right), height - subHeight * (top + bottom));
}

std::optional<Size<std::int32_t>> h264PictureSize(std::span<const std::uint8_t> sps) {
    if (sps.size() < 4 || sps.size() > maxParameterSetSize) return std::nullopt;
    BitReader reader(sps.subspan(1));
    const unsigned profile = reader.bits(8);
    reader.skip(16);                                        // constraint flags, level_idc
    if (reader.unsignedGolomb() > 31) return std::nullopt;  // seq_parameter_set_id
    // Profiles without the chroma fields are 4:2:0, which is format 1.
    unsigned chromaFormat = 1;
    bool separateColourPlanes = false;
    if (isH264ProfileWithChromaInfo(profile)) {
        chromaFormat = reader.unsignedGolomb();
        if (chromaFormat > 3) return std::nullopt;
        if (chromaFormat == 3) separateColourPlanes = reader.flag();
        reader.unsignedGolomb();  // bit_depth_luma_minus8
        reader.unsignedGolomb();  // bit_depth_chroma_minus8
        reader.skip(1);           // qpprime_y_zero_transform_bypass_flag
        if (reader.flag()) {      // seq_scaling_matrix_present_flag
            // The first six lists are 4x4 with 16 entries, the others 8x8 with 64; 4:4:4 has four
            // more of the larger kind.
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists && reader.ok(); ++i)
                if (reader.flag() && !skipH264ScalingList(reader, i < 6 ? 16 : 64)) return std::nullopt;
        }
    }
    reader.unsignedGolomb();  // log2_max_frame_num_minus4
    const unsigned pocType = reader.unsignedGolomb();
    if (pocType == 0) {
        reader.unsignedGolomb();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        reader.skip(1);
        reader.signedGolomb();
        reader.signedGolomb();
        const unsigned cycle = reader.unsignedGolomb();
        // Bounds the loop below, whose count comes from the stream.
        if (cycle > 255) return std::nullopt;
        for (unsigned i = 0; i < cycle && reader.ok(); ++i) reader.signedGolomb();
    } else if (pocType > 2) {
        return std::nullopt;
    }
    reader.unsignedGolomb();  // max_num_ref_frames
    reader.skip(1);           // gaps_in_frame_num_value_allowed_flag
    // Widened before the addition, so that the largest 32-bit value does not wrap to zero.
    const std::int64_t widthInMbs = std::int64_t{reader.unsignedGolomb()} + 1;
    const std::int64_t heightInMapUnits = std::int64_t{reader.unsignedGolomb()} + 1;
    const bool frameMbsOnly = reader.flag();
    if (!frameMbsOnly) reader.skip(1);  // mb_adaptive_frame_field_flag
    reader.skip(1);                     // direct_8x8_inference_flag
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    if (reader.flag()) {  // frame_cropping_flag
        left = reader.unsignedGolomb();
        right = reader.unsignedGolomb();
        top = reader.unsignedGolomb();
        bottom = reader.unsignedGolomb();
    }
    if (!reader.ok()) return std::nullopt;
    const std::int64_t width = widthInMbs * 16;
    // Without frame-only coding a map unit spans two macroblock rows: 68 units of frames and 34
    // units of fields both make 1088 lines.
    const std::int64_t height = heightInMapUnits * 16 * (frameMbsOnly ? 1 : 2);
    const bool subsampled = !separateColourPlanes && chromaFormat != 0;
    const int cropX = subsampled && chromaFormat != 3 ? 2 : 1;
    // Field coding doubles the vertical step once more. To get from 1088 to 1080 in 4:2:0, a
    // frame-only stream has a bottom offset of 4 (step 2), the other kind 2 (step 4).
    const int cropY = (subsampled && chromaFormat == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    return checkedSize(width - cropX * (left + right), height - cropY * (top + bottom));
}

Result<FormatDescription> makeHEVCFormatDescription(const ByteBuffer& vps, const ByteBuffer& sps, const ByteBuffer& pps,
                                                    int nalUnitHeaderLength) {
    // Checking the types catches sets passed in the wrong order before any of their bits are read
    // as another kind.
    if (!hevcTypeIs(vps, 32) || !hevcTypeIs(sps, 33) || !hevcTypeIs(pps, 34))
        return makeCodecError(CodecStatus::badParameterSet);
    const auto size = hevcPictureSize(sps.span());
    if (!size) return makeCodecError(CodecStatus::badParameterSet);
    return FormatDescription::makeVideo(VideoCodecType::hevc, *size, {vps, sps, pps}, nalUnitHeaderLength);
}

Result<FormatDescription> makeH264FormatDescription(const ByteBuffer& sps, const ByteBuffer& pps,
                                                    int nalUnitHeaderLength) {
    if (!h264TypeIs(sps, 7) || !h264TypeIs(pps, 8)) return makeCodecError(CodecStatus::badParameterSet);
    const auto size = h264PictureSize(sps.span());
    if (!size) return makeCodecError(CodecStatus::badParameterSet);
    return FormatDescription::makeVideo(VideoCodecType::h264, *size, {sps, pps}, nalUnitHeaderLength);
}

}  // namespace sorven
