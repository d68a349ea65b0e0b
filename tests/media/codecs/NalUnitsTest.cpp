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

}  // namespace
}  // namespace sorven
