// Real encoders into real decoders: numbered pictures come back in order,
// the stream has the framing and NAL unit types a live decoder needs, an
// independent reader (ffprobe) reads it, and a change of picture size gives
// a new encoder session stamped from 0 and a new decoder session.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>

#include "CodecTestSupport.h"
#include "kit/core/helpers/ByteSplit.h"
#include "kit/media/codecs/H264Decoder.h"
#include "kit/media/codecs/H264Encoder.h"
#include "kit/media/codecs/H264OldDecoder.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/platform/MainLoop.h"
#include "support/SharedClips.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::Recorder;

// Numbered pictures go through an HEVC or H.264 encoder, the blocks it publishes are collected in
// a Recorder, and the same blocks are fed to a decoder whose pictures are read back for their
// numbers. Sinks are attached before the first picture or block goes in. Decoders built on
// MainLoop::shared() are waited for with runUntil, which keeps that loop turning; encoders and the
// old H.264 decoder have no loop here and are waited for on the Recorder itself. Two tests take
// their stream from ffmpeg instead, to get unit types and a colour range that these encoders are
// not asked for.
class CodecRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
};

// The HEVC NAL unit types of a block's units.
std::vector<int> hevcTypes(const ByteBuffer& block) {
    std::vector<int> types;
    // The type is the six bits below the top bit of a unit's first byte: 0x40 gives 32, a video
    // parameter set. Reading unit[0] relies on split yielding no empty piece, even though a block
    // opens with a start code.
    for (auto unit : split(block.span(), annexBStartCode)) types.push_back((unit[0] >> 1) & 0x3F);
    return types;
}

// `expected` is both the number of pictures sent and the number of blocks awaited, so it holds
// only for an encoder that gives one block per picture. On a timeout the check fails but the
// shorter list is still returned, so callers assert its size before indexing.
std::vector<ByteBuffer> encodeAll(VideoEncoder& encoder, std::size_t expected,
                                  const std::function<PixelBuffer(int)>& make) {
    Recorder<ByteBuffer> blocks;
    auto subscription = encoder.elementaryStream().sink(blocks.adder());
    for (std::size_t i = 0; i < expected; ++i) encoder.encode(make(static_cast<int>(i)));
    EXPECT_TRUE(blocks.waitFor(expected, 60s));
    return blocks.values();
}

// Returns what the command wrote to standard output, or an empty string if the pipe could not be
// opened. The exit status is ignored, so a failed command shows up only as text that differs from
// what the caller expects.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST_F(CodecRoundTripTest, NinetyNumberedFullHdPicturesComeBackInOrderFromAStreamOthersRead) {
    HEVCEncoder encoder({1920, 1080}, 5'000'000, 30, 30);
    const auto blocks = encodeAll(encoder, 90, [](int i) { return test::numberedPicture(1920, 1080, i); });
    ASSERT_EQ(blocks.size(), 90u);

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto types = hevcTypes(blocks[i]);
        // With a key picture every 30, blocks 0, 30 and 60 are the key blocks.
        if (i % 30 == 0) {
            ASSERT_GE(blocks[i].size(), 6u);
            // A four-byte start code, then the two-byte header of a video parameter set: 0x40 is
            // type 32 and 0x01 the lowest temporal layer.
            EXPECT_EQ(blocks[i].slice(0, 6).toVector(), (test::Bytes{0, 0, 0, 1, 0x40, 0x01})) << "block " << i;
            // Video, sequence and picture parameter sets, in that order, let a decoder that joins
            // late start at any key block.
            EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 3), (std::vector<int>{32, 33, 34}));
            for (int type : types) EXPECT_TRUE(type == 32 || type == 33 || type == 34 || type == 39 || type == 20);
            // Type 20 is an IDR picture without leading pictures; exactly one such unit means the
            // picture is a single slice. Type 39, allowed above, is supplemental information.
            EXPECT_EQ(std::count(types.begin(), types.end(), 20), 1) << "block " << i;
        } else {
            // Comparing with a list of the same length filled with 1 says that each unit is a
            // trailing reference picture. An empty list would pass too, hence the next check.
            EXPECT_EQ(types, std::vector<int>(types.size(), 1)) << "block " << i;
            EXPECT_FALSE(types.empty());
        }
    }

    HEVCDecoder decoder(ffmpegDecompressionSessionFactory(), MainLoop::shared());
    Recorder<int> numbers;
    auto subscription = decoder.pixelBuffer().sink([add = numbers.adder()](const PixelBuffer& picture) {
        EXPECT_EQ(picture.pixelFormat(), PixelFormat::nv12FullRange);
        EXPECT_EQ(picture.size(), (Size<std::int64_t>{1920, 1080}));
        add(test::pictureNumber(picture));
    });
    for (const auto& block : blocks) decoder.decode(block);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return numbers.size() >= 90; }, 60s));
    std::vector<int> expected(90);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(numbers.values(), expected);
    // The FFmpeg session decodes in software. The value is empty until a first session exists, so
    // false also shows that one was made.
    EXPECT_EQ(decoder.isUsingHardwareAcceleratedVideoDecoder(), std::optional<bool>(false));

    test::TempDir dir;
    const auto file = dir / "stream.hevc";
    {
        // The inner scope closes the file, so that all bytes are on disk before ffprobe opens it.
        std::ofstream out(file, std::ios::binary);
        for (const auto& block : blocks) out.write(reinterpret_cast<const char*>(block.data()), block.size());
    }
    // -count_frames makes ffprobe decode the stream and count, as a raw stream has no stored frame
    // count to report.
    EXPECT_EQ(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                  "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                  file.string() + "'"),
              "hevc,1920,1080,90\n");
}

// Records the presentation time of every frame the session finishes.
class StampedHEVCEncoder final : public HEVCEncoder {
public:
    using HEVCEncoder::HEVCEncoder;
    void compressionOutputHandler(CodecStatusCode status, std::uint32_t flags,
                                  std::optional<SampleBuffer> sample) override {
        // The stamp is read before the sample is moved into the base handler, so a block which
        // that handler sends out already has its stamp here. A frame that gives no sample adds no
        // stamp.
        if (sample) stamps.add(sample->presentationTimeStamp());
        HEVCEncoder::compressionOutputHandler(status, flags, std::move(sample));
    }
    Recorder<MediaTime> stamps;
};

TEST_F(CodecRoundTripTest, AnotherPictureSizeStartsAnEncoderSessionStampedFromZeroAndANewDecoderSession) {
    StampedHEVCEncoder encoder({640, 360}, 1'000'000, 30, 30);
    Recorder<ByteBuffer> blocks;
    auto blockSubscription = encoder.elementaryStream().sink(blocks.adder());
    for (int i = 0; i < 3; ++i) encoder.encode(test::numberedPicture(640, 360, i));
    // The numbers run on across the size change, so the decoded order can be checked over both
    // sessions.
    for (int i = 3; i < 5; ++i) encoder.encode(test::numberedPicture(320, 240, i));
    ASSERT_TRUE(blocks.waitFor(5, 30s));
    EXPECT_EQ(encoder.outputSize(), (Size<std::int64_t>{320, 240}));
    // Only the two pictures of the second size are counted: the counter restarts with the session.
    EXPECT_EQ(encoder.currentFrame(), 2u);
    const auto stamps = encoder.stamps.values();
    ASSERT_EQ(stamps.size(), 5u);
    const std::vector<std::int64_t> values{stamps[0].value, stamps[1].value, stamps[2].value, stamps[3].value,
                                           stamps[4].value};
    // Stamps count frames on a timescale of 30: 0, 1, 2 for the first size, then 0, 1 again for
    // the second.
    EXPECT_EQ(values, (std::vector<std::int64_t>{0, 1, 2, 0, 1}));
    for (const auto& stamp : stamps) EXPECT_EQ(stamp.timescale, 30);
    EXPECT_EQ(hevcTypes(blocks.values()[3]).front(), 32) << "the new session starts with a key block";

    int sessions = 0;
    auto real = ffmpegDecompressionSessionFactory();
    // Wraps the real factory, so decoding stays genuine while each session the decoder asks for is
    // counted.
    HEVCDecoder decoder(
        [&](const FormatDescription& format, const std::optional<DecoderSpecification>& specification,
            const DestinationImageBufferAttributes& attributes) {
            ++sessions;  // on the decoder's queue only
            return real(format, specification, attributes);
        },
        MainLoop::shared());
    Recorder<std::optional<bool>> hardwareFlags;
    auto flagSubscription = decoder.isUsingHardwareAcceleratedVideoDecoderPublisher().sink(hardwareFlags.adder());
    Recorder<std::pair<Size<std::int64_t>, int>> pictures;
    auto pictureSubscription = decoder.pixelBuffer().sink([add = pictures.adder()](const PixelBuffer& picture) {
        add({picture.size(), test::pictureNumber(picture)});
    });
    for (const auto& block : blocks.values()) decoder.decode(block);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return pictures.size() >= 5; }, 30s));
    const std::vector<std::pair<Size<std::int64_t>, int>> expected{
        {{640, 360}, 0}, {{640, 360}, 1}, {{640, 360}, 2}, {{320, 240}, 3}, {{320, 240}, 4}};
    EXPECT_EQ(pictures.values(), expected);
    // Empty on subscribing, then one false for each session: the flag is published again even when
    // its value has not changed.
    EXPECT_EQ(hardwareFlags.values(),
              (std::vector<std::optional<bool>>{std::nullopt, std::optional<bool>(false), std::optional<bool>(false)}));
    EXPECT_EQ(sessions, 2);
}

TEST_F(CodecRoundTripTest, OfAStreamAtX265sDefaultsOnlyIdrWithoutLeadingPicturesAndTrailingOnesAreDecoded) {
    // x265's defaults (open GOPs, B-frames) start with an IDR_N_LP and then
    // key frames as CRA with leading RASL pictures and non-reference
    // TRAIL_N pictures between: none of those may reach the session.
    const auto file = test::sharedClip(
        "-f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 40 -c:v libx265 -preset ultrafast "
        "-x265-params keyint=10:log-level=error",
        "hevc");
    ASSERT_FALSE(file.empty()) << "ffmpeg could not make the stream";
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::multiset<int> sent;
    test::FakeSessions sessions;
    HEVCDecoder decoder(sessions.factory(), MainLoop::shared());
    // Each unit is sent alone behind a fresh start code, so the decoder has to choose by unit type
    // rather than by block.
    for (const auto unit : annexBNalUnits(bytes)) {
        sent.insert((unit[0] >> 1) & 0x3F);
        decoder.decode(ByteBuffer(test::annexB(Bytes(unit.begin(), unit.end()))));
    }
    // An empty task on the decoder's queue returns only after the decodes queued before it, so the
    // recorded samples are complete when they are read.
    decoder.decompressionQueue().sync([] {});
    // Guards the test itself: without TRAIL_N (0), RASL_N (8) and CRA (21) units in the stream,
    // the checks below would pass with nothing filtered out.
    for (const int type : {0, 8, 21}) EXPECT_GT(sent.count(type), 0u) << "the stream has no unit of type " << type;
    std::multiset<int> decoded;
    // A sample carries four bytes before the unit, so the unit's header byte is at index 4.
    for (const auto& sample : sessions.samples()) decoded.insert((sample.at(4) >> 1) & 0x3F);
    EXPECT_EQ(decoded.count(20), sent.count(20));
    EXPECT_EQ(decoded.count(1), sent.count(1));
    // With both counts equal above, an equal total leaves no room for a unit of another type.
    EXPECT_EQ(decoded.size(), sent.count(20) + sent.count(1));
    EXPECT_EQ(sessions.record->made.load(), 1) << "the parameter sets stay the same";
}

TEST_F(CodecRoundTripTest, ALimitedRangeStreamComesOutExpandedToFullRange) {
    // White is luma 235 in limited range and must read 255 in a '420f' picture.
    const auto file = test::sharedClip(
        "-f lavfi -i color=c=white:size=64x64:rate=30 -frames:v 1 -pix_fmt yuv420p -color_range tv -c:v libx265 "
        "-preset ultrafast -x265-params bframes=0:open-gop=0:range=limited:log-level=error",
        "hevc");
    ASSERT_FALSE(file.empty()) << "ffmpeg could not make the stream";
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HEVCDecoder decoder(ffmpegDecompressionSessionFactory(), MainLoop::shared());
    Recorder<std::pair<PixelFormat, int>> pictures;
    auto subscription = decoder.pixelBuffer().sink([add = pictures.adder()](const PixelBuffer& picture) {
        const auto lock = picture.lock(true);
        // The luma at the middle of the 64x64 picture, away from its edges.
        add({picture.pixelFormat(), picture.baseAddress(0)[32 * picture.bytesPerRow(0) + 32]});
    });
    for (const auto unit : annexBNalUnits(bytes))
        decoder.decode(ByteBuffer(test::annexB(Bytes(unit.begin(), unit.end()))));
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return pictures.size() >= 1; }, 30s));
    EXPECT_EQ(pictures.values().front().first, PixelFormat::nv12FullRange);
    // Expansion maps 235 to (235 - 16) * 255 / 219 = 255. The margin of 3 allows for coding loss,
    // while an unexpanded picture would stay near 235 and fail.
    EXPECT_GE(pictures.values().front().second, 252);
}

TEST_F(CodecRoundTripTest, H264StreamsDecodeWithBothH264Decoders) {
    H264Encoder encoder({640, 360}, 1'000'000, 30, 30);
    const auto blocks = encodeAll(encoder, 10, [](int i) { return test::numberedPicture(640, 360, i); });
    ASSERT_EQ(blocks.size(), 10u);
    // Index 4 is the first byte after the start code, and H.264 keeps the unit type in its low
    // five bits: 0x67 gives 7.
    EXPECT_EQ(blocks[0][4] & 0x1F, 7) << "a key block starts with the sequence parameter set";

    H264Decoder decoder(ffmpegDecompressionSessionFactory(), MainLoop::shared());
    Recorder<int> numbers;
    auto subscription = decoder.pixelBuffer().sink(
        [add = numbers.adder()](const PixelBuffer& picture) { add(test::pictureNumber(picture)); });
    for (const auto& block : blocks) decoder.decode(block);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return numbers.size() >= 10; }, 30s));
    EXPECT_EQ(numbers.values(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // The buffered decoder holds the last unit back until a start code
    // follows it: nine pictures, then the tenth with the next block.
    H264OldDecoder old;
    Recorder<int> oldNumbers;
    auto oldSubscription = old.pixelBuffer().sink(
        [add = oldNumbers.adder()](const PixelBuffer& picture) { add(test::pictureNumber(picture)); });
    for (const auto& block : blocks) old.decode(block);
    ASSERT_TRUE(oldNumbers.waitFor(9, 30s));
    EXPECT_EQ(oldNumbers.values(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(old.isUsingHardwareAcceleratedVideoDecoder(), std::optional<bool>(false));
    // The first block is sent again only for its leading start code, which ends the unit held back
    // and releases picture 9.
    old.decode(blocks[0]);
    ASSERT_TRUE(oldNumbers.waitFor(10, 30s));
    // The last number is 9 and not 0, because the picture unit of the repeated block is now the
    // one held back.
    EXPECT_EQ(oldNumbers.values().back(), 9);
}

}  // namespace
}  // namespace sorven
