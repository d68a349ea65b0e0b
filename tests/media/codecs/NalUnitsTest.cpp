// The framings and the parameter-set reader: start codes of three and four
// bytes, length walks that never pass the end, and picture sizes read from
// the sets real encoders make, including cropped ones.
#include "CodecTestSupport.h"
#include "kit/media/codecs/ParameterSets.h"

namespace sorven {
namespace {

using test::Bytes;

TEST(NalUnits, AnnexBRunsSplitAtThreeAndFourByteStartCodes) {
    const Bytes run{9, 9, 0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 0, 0, 0, 0, 0, 1, 0x44, 0, 0};
    const auto units = annexBNalUnits(run);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(Bytes(units[0].begin(), units[0].end()), (Bytes{0x40, 1}));
    EXPECT_EQ(Bytes(units[1].begin(), units[1].end()), (Bytes{0x42}));
    EXPECT_EQ(Bytes(units[2].begin(), units[2].end()), (Bytes{0x44}));
}

TEST(NalUnits, LengthWalksRefuseRunsThatPassTheEnd) {
    struct Case {
        Bytes run;
        std::optional<std::size_t> units;
    };
    const std::vector<Case> cases{
        {{}, 0},
        {{0, 0, 0, 2, 7, 7, 0, 0, 0, 1, 8}, 2},
        {{0, 0, 0, 0}, 1},
        {{0, 0, 0, 3, 7, 7}, std::nullopt},     // the length runs past the end
        {{0, 0, 0, 1, 7, 0, 0}, std::nullopt},  // a prefix cut short
        {{0xFF, 0xFF, 0xFF, 0xFF, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto units = lengthPrefixedNalUnits(c.run);
        EXPECT_EQ(units ? std::optional<std::size_t>(units->size()) : std::nullopt, c.units);
    }
}

TEST(NalUnits, UnitsOfFourGigabytesCannotBeGivenALength) {
    EXPECT_TRUE(fitsLengthPrefix(0xFFFFFFFFull));
    EXPECT_FALSE(fitsLengthPrefix(0x100000000ull));
    Bytes out;
    EXPECT_TRUE(appendLengthPrefixed(out, Bytes{1, 2}));
    EXPECT_EQ(out, (Bytes{0, 0, 0, 2, 1, 2}));
}

TEST(ParameterSets, PictureSizesComeFromRealSequenceParameterSets) {
    test::configureConstantsForTests();
    // 1080 and 360 are not multiples of the coded block size: the sets carry
    // a cropping window.
    for (auto [width, height] : {std::pair{1920, 1080}, std::pair{640, 360}, std::pair{64, 64}}) {
        const auto hevc = test::realParameterSets(VideoCodecType::hevc, width, height);
        ASSERT_EQ(hevc.size(), 3u);
        EXPECT_EQ(hevcPictureSize(hevc[1]), (Size<std::int32_t>{width, height}));
        const auto h264 = test::realParameterSets(VideoCodecType::h264, width, height);
        ASSERT_EQ(h264.size(), 2u);
        EXPECT_EQ(h264PictureSize(h264[0]), (Size<std::int32_t>{width, height}));
    }
}

TEST(ParameterSets, BrokenOrMisplacedSetsMakeNoFormat) {
    test::configureConstantsForTests();
    const auto sets = test::realParameterSets(VideoCodecType::hevc, 64, 64);
    ASSERT_EQ(sets.size(), 3u);
    const auto buffer = [](const Bytes& b) { return ByteBuffer::copy(b); };
    EXPECT_TRUE(makeHEVCFormatDescription(buffer(sets[0]), buffer(sets[1]), buffer(sets[2])));
    EXPECT_FALSE(makeHEVCFormatDescription(buffer(sets[1]), buffer(sets[0]), buffer(sets[2])));
    Bytes cut(sets[1].begin(), sets[1].begin() + 6);
    const auto refused = makeHEVCFormatDescription(buffer(sets[0]), buffer(cut), buffer(sets[2]));
    ASSERT_FALSE(refused);
    EXPECT_EQ(statusOf(refused.error()), CodecStatus::badParameterSet);
    // An H.264 set announcing a picture far beyond what decoders take.
    const Bytes huge{0x67, 0x42, 0x00, 0x1E, 0x80, 0x00, 0x40, 0x00, 0x08, 0x00, 0x10};
    EXPECT_FALSE(h264PictureSize(huge));
}

// Writes the fields of a parameter set as bits: fixed widths and Exp-Golomb
// codes, closed with the stop bit and escaped as a unit on the wire is.
class BitWriter {
public:
    void bits(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
    }
    void unsignedGolomb(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        bits(0, length);
        bits(code, length + 1);
    }
    void signedGolomb(std::int64_t value) {
        unsignedGolomb(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1 : 2 * static_cast<std::uint64_t>(-value));
    }
    Bytes unit(std::uint8_t header) {
        bits(1, 1);
        while (bits_.size() % 8) bits_.push_back(false);
        Bytes out{header};
        int zeros = 0;
        for (std::size_t i = 0; i < bits_.size(); i += 8) {
            std::uint8_t byte = 0;
            for (int k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>(byte << 1 | bits_[i + k]);
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

// A High-profile H.264 set of 64x48 whose first scaling list starts with
// `delta` (-8 ends the list at once) and leaves the others out.
Bytes h264SetWithScalingDelta(std::int64_t delta) {
    BitWriter w;
    w.bits(100, 8);         // profile_idc: High, which carries chroma and scaling fields
    w.bits(0, 8);           // constraint flags
    w.bits(30, 8);          // level_idc
    w.unsignedGolomb(0);    // seq_parameter_set_id
    w.unsignedGolomb(1);    // chroma_format_idc: 4:2:0
    w.unsignedGolomb(0);    // bit_depth_luma_minus8
    w.unsignedGolomb(0);    // bit_depth_chroma_minus8
    w.bits(0, 1);           // qpprime_y_zero_transform_bypass_flag
    w.bits(1, 1);           // seq_scaling_matrix_present_flag
    w.bits(1, 1);           // the first list is present
    w.signedGolomb(delta);  // delta_scale
    w.bits(0, 7);           // the other seven lists are not
    w.unsignedGolomb(0);    // log2_max_frame_num_minus4
    w.unsignedGolomb(0);    // pic_order_cnt_type
    w.unsignedGolomb(0);    // log2_max_pic_order_cnt_lsb_minus4
    w.unsignedGolomb(1);    // max_num_ref_frames
    w.bits(0, 1);           // gaps_in_frame_num_value_allowed_flag
    w.unsignedGolomb(3);    // pic_width_in_mbs_minus1
    w.unsignedGolomb(2);    // pic_height_in_map_units_minus1
    w.bits(1, 1);           // frame_mbs_only_flag
    w.bits(1, 1);           // direct_8x8_inference_flag
    w.bits(0, 1);           // frame_cropping_flag
    w.bits(0, 1);           // vui_parameters_present_flag
    return w.unit(0x67);
}

// A delta beyond what a scaling list may hold refuses the set instead of
// being added up (past the integer's range, for the largest codes).
TEST(ParameterSets, ScalingListDeltasOutOfRangeRefuseTheSet) {
    EXPECT_EQ(h264PictureSize(h264SetWithScalingDelta(-8)), (Size<std::int32_t>{64, 48}));
    for (std::int64_t delta :
         {std::int64_t{128}, std::int64_t{-129}, std::int64_t{0x7FFFFFFF}, -std::int64_t{0x7FFFFFFF}})
        EXPECT_FALSE(h264PictureSize(h264SetWithScalingDelta(delta))) << delta;
}

}  // namespace
}  // namespace sorven
