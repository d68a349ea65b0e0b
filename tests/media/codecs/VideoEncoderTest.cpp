// The encoders' block building from hand-made samples, and how settings
// writes and sizes move the session and the frame counter.
#include "CodecTestSupport.h"
#include "kit/media/codecs/H264Encoder.h"
#include "kit/media/codecs/HEVCEncoder.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::concat;

constexpr std::uint32_t hevc = VideoCodecType::hevc;

class VideoEncoderTest : public ::testing::Test {
protected:
    void SetUp() override { test::WrittenLog::shared(); }

    // A finished frame as a session would hand it over: its units in
    // Annex-B form, as FFmpeg writes them.
    static SampleBuffer sample(const Bytes& data, bool key, std::optional<std::vector<Bytes>> sets,
                               std::uint32_t codec = hevc) {
        // Without sets the sample has no format description at all, which is a different refusal
        // from a description that holds too few sets. The description must be creatable even from
        // an incomplete list, since the result is dereferenced at once.
        std::optional<FormatDescription> format;
        if (sets) {
            std::vector<ByteBuffer> buffers;
            for (const auto& set : *sets) buffers.push_back(ByteBuffer::copy(set));
            format = *FormatDescription::makeVideo(codec, {64, 64}, buffers);
        }
        auto made = SampleBuffer::make(BlockBuffer(ByteBuffer::copy(data)), format, 1, {}, {data.size()});
        EXPECT_TRUE(made);
        // The attachment says the opposite of `key`: a frame counts as a key frame when notSync is
        // false.
        made->attachments().notSync = !key;
        return *made;
    }
};

// Records the presentation time of every frame the session finishes.
class StampedEncoder final : public HEVCEncoder {
public:
    using HEVCEncoder::HEVCEncoder;
    // The stamp is read before the sample is moved into the base handler. A stamp can therefore be
    // recorded while its block is still on the way, so a test that also needs the blocks has to
    // wait for them separately.
    void compressionOutputHandler(CodecStatusCode status, std::uint32_t flags,
                                  std::optional<SampleBuffer> sample) override {
        if (sample) stamps.add(sample->presentationTimeStamp());
        HEVCEncoder::compressionOutputHandler(status, flags, std::move(sample));
    }
    test::Recorder<MediaTime> stamps;
};

// Calls the output handler directly, without encoding anything: four frames that must be refused,
// then four good ones in tight and loose form, first as non-key and then as key frames.
TEST_F(VideoEncoderTest, FramesBecomeStartCodeBlocksWithTheParameterSetsInFrontOfKeyFrames) {
    HEVCEncoder encoder({64, 64}, 500'000, 30, 30, nullptr);
    test::Recorder<ByteBuffer> blocks;
    auto subscription = encoder.elementaryStream().sink(blocks.adder());
    const Bytes five{0x02, 0x01, 0xA1, 0xA2, 0xA3}, three{0x02, 0x01, 0xB1};
    // Two units with four-byte start codes: 4 + 5 and 4 + 3 bytes make the 16 checked below. This
    // is the published form, so such a frame needs no rewriting.
    const Bytes nonKey = concat({test::annexB(five), test::annexB(three)});
    // As FFmpeg may also write it: a three-byte start code, trailing zero bytes.
    const Bytes loose = concat({{0, 0, 1}, five, {0, 0}, test::annexB(three), {0}});
    // The third set is the pps. Passing just the first two makes the lookup of the pps fail, which
    // is how the incomplete key frame below is built.
    const std::vector<Bytes> sets{{0x40, 0x01, 0x0C}, {0x42, 0x01, 0x01}, {0x44, 0x01, 0xC1}};

    auto& log = test::WrittenLog::shared();
    // Refused frames come first; each good one after them shows they were handled.
    encoder.compressionOutputHandler(-3, 0, std::nullopt);
    // A key frame with two of its three sets: the pps lookup fails with -12902 and the whole frame
    // is refused, not sent out with the sets that were found.
    encoder.compressionOutputHandler(noErr, 0, sample(nonKey, true, std::vector<Bytes>{sets[0], sets[1]}));
    // A key frame with no format description, so there is nowhere to take the sets from.
    encoder.compressionOutputHandler(noErr, 0, sample(nonKey, true, std::nullopt));
    // These three bytes contain no start code, so no unit is found. The sets are complete and the
    // frame is not a key frame, which leaves the data as the one reason to refuse it.
    encoder.compressionOutputHandler(noErr, 0, sample({9, 1, 2}, false, sets));
    // Kept in a variable so that its buffer is still alive when its address is compared with that
    // of the published block.
    const SampleBuffer published = sample(nonKey, false, sets);
    encoder.compressionOutputHandler(noErr, 0, published);
    encoder.compressionOutputHandler(noErr, 0, sample(loose, false, sets));
    encoder.compressionOutputHandler(noErr, 0, sample(nonKey, true, sets));
    encoder.compressionOutputHandler(noErr, 0, sample(loose, true, sets));
    ASSERT_TRUE(blocks.waitFor(4, 10s));

    const auto values = blocks.values();
    ASSERT_EQ(values.size(), 4u) << "no block for a refused frame, not even one without its parameter sets";
    EXPECT_EQ(values[0].toVector(), nonKey);
    EXPECT_EQ(values[0].size(), 16u);
    // Equal addresses show that no copy was made, which equal contents alone could not.
    EXPECT_EQ(values[0].data(), published.dataBuffer()->contiguousData().data())
        << "a frame already in the published form goes out as the encoder's own buffer";
    // The loose frame had to be rewritten: its short start code became four bytes and the zero
    // bytes after each unit were dropped, giving the same 16 bytes as the tight form.
    EXPECT_EQ(values[1].toVector(), nonKey);
    // Three sets of 4 + 3 bytes make 21, followed by the 16 bytes of the frame: 37 in all. The
    // loose key frame must end up the same.
    const Bytes key = concat({test::annexB(sets[0]), test::annexB(sets[1]), test::annexB(sets[2]), nonKey});
    EXPECT_EQ(values[2].toVector(), key);
    EXPECT_EQ(values[3].toVector(), key);
    EXPECT_EQ(log.count("Compression session output failed with status -3"), 1u);
    EXPECT_EQ(log.count("CMVideoFormatDescriptionGetHEVCParameterSetAtIndex for pps failed with status: -12902"), 1u);
    EXPECT_EQ(log.count("CMSampleBufferGetFormatDescription returned nil"), 1u);
    EXPECT_EQ(log.count("Encoded frame dropped: its data holds no NAL unit"), 1u);
}

TEST_F(VideoEncoderTest, H264KeyFramesCarryTwoParameterSets) {
    H264Encoder encoder({64, 64}, 500'000, 30, 30);
    test::Recorder<ByteBuffer> blocks;
    auto subscription = encoder.elementaryStream().sink(blocks.adder());
    const Bytes slice{0x65, 0x88, 0x84};
    const std::vector<Bytes> sets{{0x67, 0x4D, 0x00}, {0x68, 0xEE}};
    // H.264 needs two sets, so one alone already makes the pps lookup fail. This frame goes first:
    // if it were published by mistake, it would be the front block and the comparison below would
    // fail.
    encoder.compressionOutputHandler(
        noErr, 0, sample(test::annexB(slice), true, std::vector<Bytes>{sets[0]}, VideoCodecType::h264));
    encoder.compressionOutputHandler(noErr, 0, sample(test::annexB(slice), true, sets, VideoCodecType::h264));
    ASSERT_TRUE(blocks.waitFor(1, 10s));
    EXPECT_EQ(blocks.values().front().toVector(),
              concat({test::annexB(sets[0]), test::annexB(sets[1]), test::annexB(slice)}));
    EXPECT_EQ(test::WrittenLog::shared().count(
                  "CMVideoFormatDescriptionGetH264ParameterSetAtIndex for pps failed with status: -12902"),
              1u);
}

// Records where the session put each finished frame's bytes.
class SharingEncoder final : public HEVCEncoder {
public:
    using HEVCEncoder::HEVCEncoder;
    void compressionOutputHandler(CodecStatusCode status, std::uint32_t flags,
                                  std::optional<SampleBuffer> sample) override {
        // The address and the key flag must be taken here, before the sample is moved on to the
        // base handler.
        if (sample) {
            const auto data = sample->dataBuffer()->contiguousData();
            frames.add({data.data(), !sample->attachments().notSync});
        }
        HEVCEncoder::compressionOutputHandler(status, flags, std::move(sample));
    }
    struct Frame {
        // Just an address to compare, not to read through: the record does not own the bytes.
        const std::uint8_t* bytes;
        bool key;
    };
    test::Recorder<Frame> frames;
};

TEST_F(VideoEncoderTest, Libx265FramesThatAreNotKeyFramesGoOutAsFfmpegsOwnBuffers) {
    // The key frame interval is 4, so the six pictures give key frames at 0 and 4 and four
    // ordinary frames. Both ways of publishing are thus seen, and key frames are seen again after
    // ordinary ones.
    SharingEncoder encoder({160, 96}, 500'000, 4, 30, nullptr);
    test::Recorder<ByteBuffer> blocks;
    auto subscription = encoder.elementaryStream().sink(blocks.adder());
    for (int i = 0; i < 6; ++i) encoder.encode(test::numberedPicture(160, 96, i));
    ASSERT_TRUE(blocks.waitFor(6, 20s));
    const auto frames = encoder.frames.values();
    const auto values = blocks.values();
    // Each finished frame must give exactly one block, in the same order. The loop below relies on
    // this when it pairs the two lists by index.
    ASSERT_EQ(frames.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(frames[i].key, i % 4 == 0) << "frame " << i;
        // A key frame is copied behind its parameter sets; any other is not copied at all.
        EXPECT_EQ(values[i].data() == frames[i].bytes, !frames[i].key) << "frame " << i;
    }
}

// Five pictures go through three settings writes. The expected stamps are 0/30 and 1/30, then 0/30
// after the size write, 1/60 after the frame rate write and 0/60 after the interval write.
TEST_F(VideoEncoderTest, SizesAndSettingsWritesMoveTheSessionAndTheCounter) {
    StampedEncoder encoder({160, 96}, 500'000, 30, 30);
    test::Recorder<ByteBuffer> blocks;
    auto subscription = encoder.elementaryStream().sink(blocks.adder());
    const auto picture = test::numberedPicture(160, 96, 1);
    encoder.encode(picture);
    encoder.encode(picture);
    // The counter is read with no wait for finished frames: it counts pictures handed in, not
    // pictures that have come out.
    EXPECT_EQ(encoder.currentFrame(), 2u);

    // The same size written again still replaces the session.
    encoder.setOutputSize({160, 96});
    EXPECT_EQ(encoder.currentFrame(), 0u);
    encoder.encode(picture);
    // A new frame rate changes the time scale; the counter goes on.
    encoder.setExpectedFrameRate(60);
    encoder.encode(picture);
    // Unlike the frame rate, a new key frame interval starts the counter again at 0. The time
    // scale of 60 stays, hence the last stamp of 0/60.
    encoder.setMaxKeyFrameInterval(10);
    encoder.encode(picture);
    ASSERT_TRUE(encoder.stamps.waitFor(5, 20s));
    const auto stamps = encoder.stamps.values();
    EXPECT_EQ(stamps[0], MediaTime::make(0, 30));
    EXPECT_EQ(stamps[1], MediaTime::make(1, 30));
    EXPECT_EQ(stamps[2], MediaTime::make(0, 30));
    // The counter went on from 0 to 1 across the frame rate write, now counted in sixtieths.
    EXPECT_EQ(stamps[3].value, 1);
    EXPECT_EQ(stamps[3].timescale, 60);
    EXPECT_EQ(stamps[4], MediaTime::make(0, 60));
    // The stamps are recorded before the base handler publishes, so five stamps do not yet mean
    // five blocks.
    ASSERT_TRUE(blocks.waitFor(5, 20s));
}

TEST_F(VideoEncoderTest, WithoutASessionFramesAreDroppedUntilAWorkableSizeComes) {
    auto& log = test::WrittenLog::shared();
    StampedEncoder encoder({15, 15}, 500'000, 30, 30);  // odd sides: no 4:2:0 session
    EXPECT_FALSE(encoder.hasCompressionSession());
    EXPECT_EQ(log.count("VTCompressionSessionCreate failed with status: -12902"), 1u);
    // The picture has the size the encoder already failed with, so it opens no session. It is
    // dropped without being counted, and the counter stays at 0.
    encoder.encode(*PixelBuffer::create(PixelFormat::nv12FullRange, 15, 15));
    EXPECT_EQ(encoder.currentFrame(), 0u);
    encoder.setAverageBitRate(700'000);  // only stored
    EXPECT_EQ(encoder.averageBitRate(), 700'000);

    // A picture of another size makes the encoder take over that size and open a session for it,
    // with no call to setOutputSize. Its stamp of 0/30 below shows that the dropped picture used
    // up no frame number.
    encoder.encode(test::numberedPicture(160, 96, 3));
    EXPECT_TRUE(encoder.hasCompressionSession());
    EXPECT_EQ(encoder.outputSize(), (Size<std::int64_t>{160, 96}));
    ASSERT_TRUE(encoder.stamps.waitFor(1, 20s));
    EXPECT_EQ(encoder.stamps.values().front(), MediaTime::make(0, 30));
}

TEST_F(VideoEncoderTest, AnEncoderWhoseFirstSessionIsOnDemandOpensItWhenAskedOrWithItsFirstPicture) {
    // Asked: the session opens on the compression queue; the caller goes on.
    HEVCEncoder asked({160, 96}, 500'000, 30, 30, nullptr, VideoEncoder::FirstSession::onDemand);
    EXPECT_FALSE(asked.hasCompressionSession());
    // Atomic because the answer may arrive on the compression queue and not on the test's thread.
    std::atomic<int> prepared{0};
    asked.prepareSession([&] { prepared += 1; });
    // This question comes before the count is read on purpose. There is no explicit wait here, so
    // the test relies on the query being answered after the opening already queued.
    EXPECT_TRUE(asked.hasCompressionSession());
    EXPECT_EQ(prepared.load(), 1);
    // Asked again: nothing is left to open, and the answer still comes.
    asked.prepareSession([&] { prepared += 1; });
    EXPECT_TRUE(asked.hasCompressionSession());
    EXPECT_EQ(prepared.load(), 2);

    // Never asked: the first picture opens it, and is encoded as frame 0.
    StampedEncoder first({160, 96}, 500'000, 30, 30, nullptr, VideoEncoder::FirstSession::onDemand);
    EXPECT_FALSE(first.hasCompressionSession());
    first.encode(test::numberedPicture(160, 96, 1));
    ASSERT_TRUE(first.stamps.waitFor(1, 20s));
    EXPECT_EQ(first.stamps.values().front(), MediaTime::make(0, 30));
    EXPECT_TRUE(first.hasCompressionSession());
}

}  // namespace
}  // namespace sorven
