// The HEVC decoder's own logic, through a fake session: which units reach
// the session, when sessions are made and kept, the hardware flag, what is
// logged, and what a released decoder still does.
#include <future>

#include "CodecTestSupport.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::annexB;
using test::Bytes;
using test::concat;

// Slice units by type; their payloads mean nothing to the fake session.
const Bytes idrNLP{0x28, 0x01, 0xAF, 0x11};  // 20
const Bytes trailR{0x02, 0x01, 0xD0, 0x22};  // 1
const Bytes trailN{0x00, 0x01, 0xD0, 0x33};  // 0
const Bytes idrWRadl{0x26, 0x01, 0xAF};      // 19
const Bytes cra{0x2A, 0x01, 0xAF};           // 21
const Bytes hevcSei{0x4E, 0x01, 0x05};       // 39

class HEVCDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WrittenLog::shared();
        sets = test::realParameterSets(VideoCodecType::hevc, 64, 64);
        otherSets = test::realParameterSets(VideoCodecType::hevc, 128, 64);
        ASSERT_EQ(sets.size(), 3u);
        ASSERT_EQ(otherSets.size(), 3u);
    }
    Bytes parameterSets(const std::vector<Bytes>& s) const {
        return concat({annexB(s[0]), annexB(s[1]), annexB(s[2])});
    }
    Bytes keyBlock() const { return concat({parameterSets(sets), annexB(idrNLP)}); }

    // Feeds the blocks and waits until the decoder has handled them.
    void feed(HEVCDecoder& decoder, const std::vector<Bytes>& blocks) {
        for (const auto& block : blocks) decoder.decode(ByteBuffer::copy(block));
        decoder.decompressionQueue().sync([] {});
    }

    std::vector<Bytes> sets, otherSets;
    test::FakeSessions fake;
};

TEST_F(HEVCDecoderTest, OnlyTrailingAndIdrWithoutLeadingPicturesReachTheSessionOnceTheSetsAreKnown) {
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        std::vector<Bytes> samples;  // the units that reach the session, in order
    };
    const Bytes key = keyBlock();
    const std::vector<Case> cases{
        {"empty blocks and start codes alone do nothing", {{}, {0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1}}, {}},
        {"pictures before the first IDR with all sets are dropped",
         {concat({annexB(trailR), annexB(idrNLP)}), key, annexB(trailR)},
         {idrNLP, trailR}},
        {"an IDR while a set is missing changes nothing",
         {concat({annexB(sets[0]), annexB(sets[1]), annexB(idrNLP)}), annexB(trailR)},
         {}},
        {"parameter sets alone wait for the next IDR",
         {parameterSets(sets), annexB(trailR), annexB(idrNLP), annexB(trailR)},
         {idrNLP, trailR}},
        {"a block without start code is one unit", {key, trailR}, {idrNLP, trailR}},
        {"bytes before the first start code are a unit of their own",
         {key, concat({trailR, annexB(trailN)})},
         {idrNLP, trailR}},
        {"other picture types and SEI are never decoded",
         {key, concat({annexB(idrWRadl), annexB(cra), annexB(trailN), annexB(hevcSei)})},
         {idrNLP}},
        {"three-byte start codes do not split",
         {key, annexB(concat({trailR, {0, 0, 1}, trailN}))},
         {idrNLP, concat({trailR, {0, 0, 1}, trailN})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSessions sessions;
        HEVCDecoder decoder(sessions.factory(), MainLoop::shared());
        feed(decoder, c.blocks);
        std::vector<Bytes> expected;
        for (const auto& unit : c.samples) expected.push_back(annexB(unit));
        EXPECT_EQ(sessions.samples(), expected);
    }
}

// The unit reaches the session in the block's own bytes, start code and all.
TEST_F(HEVCDecoderTest, UnitsReachTheSessionWithoutACopy) {
    HEVCDecoder decoder(fake.factory(), MainLoop::shared());
    const auto key = ByteBuffer::copy(keyBlock());
    const auto trailing = ByteBuffer::copy(concat({annexB(hevcSei), annexB(trailR)}));
    decoder.decode(key);
    decoder.decode(trailing);
    decoder.decompressionQueue().sync([] {});
    std::lock_guard lock(fake.record->mutex);
    ASSERT_EQ(fake.record->sampleAddresses.size(), 2u);
    EXPECT_EQ(fake.record->sampleAddresses[0], key.data() + key.size() - annexB(idrNLP).size());
    EXPECT_EQ(fake.record->sampleAddresses[1], trailing.data() + annexB(hevcSei).size());
}

TEST_F(HEVCDecoderTest, PicturesArriveOnTheMainQueueInDecodingOrder) {
    HEVCDecoder decoder(fake.factory(), MainLoop::shared());
    test::Recorder<bool> onMain;
    auto subscription =
        decoder.pixelBuffer().sink([add = onMain.adder()](const PixelBuffer&) { add(MainLoop::shared().isCurrent()); });
    feed(decoder, {keyBlock(), annexB(trailR), annexB(trailR)});
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return onMain.size() >= 3; }, 10s));
    EXPECT_EQ(onMain.values(), (std::vector<bool>{true, true, true}));
}

// A live decoder keeps only the newest few waiting for an output queue that
// has fallen behind, and counts the rest; without a bound every picture
// goes out.
TEST_F(HEVCDecoderTest, ABoundedDecoderKeepsOnlyTheNewestPicturesWaitingForItsOutputQueue) {
    for (const std::optional<std::size_t> bound : {std::optional<std::size_t>(2), std::optional<std::size_t>()}) {
        SCOPED_TRACE(bound ? "bounded" : "unbounded");
        VirtualExecutor output;
        HEVCDecoder decoder(fake.factory(), output);
        if (bound) decoder.setMaxWaitingPictures(*bound);
        std::size_t delivered = 0;
        auto subscription = decoder.pixelBuffer().sink([&](const PixelBuffer&) { ++delivered; });
        feed(decoder, {keyBlock(), annexB(trailR), annexB(trailR), annexB(trailR), annexB(trailR), annexB(trailR)});
        EXPECT_EQ(delivered, 0u) << "nothing before the output queue runs";
        output.runPending();
        EXPECT_EQ(delivered, bound ? 2u : 6u);
        EXPECT_EQ(decoder.droppedPictures(), bound ? 4u : 0u);
        // Once the queue has caught up, nothing more is dropped.
        feed(decoder, {annexB(trailR)});
        output.runPending();
        EXPECT_EQ(delivered, bound ? 3u : 7u);
        EXPECT_EQ(decoder.droppedPictures(), bound ? 4u : 0u);
    }
}

TEST_F(HEVCDecoderTest, ASessionLastsWhileTheSetsStayTheSameAndEachNewOneSetsTheHardwareFlag) {
    fake.record->hardware = std::nullopt;  // the session cannot tell: taken as hardware
    HEVCDecoder decoder(fake.factory(), MainLoop::shared());
    test::Recorder<std::optional<bool>> flags;
    auto subscription = decoder.isUsingHardwareAcceleratedVideoDecoderPublisher().sink(flags.adder());
    feed(decoder, {keyBlock(), annexB(trailR), keyBlock(), annexB(trailR)});
    EXPECT_EQ(fake.record->made, 1);
    EXPECT_EQ(flags.values(), (std::vector<std::optional<bool>>{std::nullopt, true}));

    fake.record->hardware = false;
    feed(decoder, {concat({parameterSets(otherSets), annexB(idrNLP)}), annexB(trailR)});
    EXPECT_EQ(fake.record->made, 2);
    EXPECT_EQ(flags.values(), (std::vector<std::optional<bool>>{std::nullopt, true, false}));
    EXPECT_EQ(fake.samples().size(), 6u);
}

TEST_F(HEVCDecoderTest, UnreadableSetsAreLoggedAndTheOldSessionKeepsDecoding) {
    test::LogRecorder log;
    HEVCDecoder decoder(fake.factory(), MainLoop::shared());
    Bytes brokenSps{0x42, 0x01, 0x01};  // a sequence parameter set cut short
    feed(decoder,
         {keyBlock(), concat({annexB(sets[0]), annexB(brokenSps), annexB(sets[2]), annexB(idrNLP)}), annexB(trailR)});
    EXPECT_EQ(log.count("CMVideoFormatDescriptionCreateFromHEVCParameterSets failed with status: -12913"), 1u);
    EXPECT_EQ(fake.record->made, 1);
    EXPECT_EQ(fake.samples().size(), 3u) << "the IDR after the broken set and the trailing unit still go through";
}

TEST_F(HEVCDecoderTest, AFailingStatusIsLoggedOncePerProcessAndADifferentOneAgain) {
    auto& log = test::WrittenLog::shared();
    HEVCDecoder decoder(fake.factory(), MainLoop::shared());
    fake.record->failWith = -4242;
    feed(decoder, {keyBlock(), annexB(trailR), annexB(trailR)});
    fake.record->failWith = -4243;
    feed(decoder, {annexB(trailR), annexB(trailR)});
    EXPECT_EQ(fake.samples().size(), 5u);
    EXPECT_EQ(log.count("VTDecompressionSessionDecodeFrame failed with status: -4242"), 1u);
    EXPECT_EQ(log.count("VTDecompressionSessionDecodeFrame failed with status: -4243"), 1u);
}

// A sender that outruns its decoder: what goes beyond the backlog is
// dropped, and the pictures after it wait for the next IDR, which needs
// nothing of what was lost.
TEST_F(HEVCDecoderTest, ABoundedBacklogDropsWhatGoesBeyondItAndResumesAtTheNextIdr) {
    const auto trailing = [](std::uint8_t n) { return Bytes{0x02, 0x01, n}; };
    struct Case {
        const char* name;
        VideoDecoder::Backlog backlog;
        std::vector<Bytes> whileHeld;  // sent while the decoder is busy
        std::vector<Bytes> expected;   // of those, what reaches the session
    };
    const Bytes big(4096, 0x7F);  // one unit of a type that is dropped
    const std::vector<Case> cases{
        {"four blocks wait at most",
         {4, std::size_t{1} << 20},
         {annexB(trailing(1)), annexB(trailing(2)), annexB(trailing(3)), annexB(trailing(4)), annexB(trailing(5)),
          annexB(trailing(6))},
         {annexB(trailing(1)), annexB(trailing(2)), annexB(trailing(3)), annexB(trailing(4))}},
        {"a block alone is taken whatever its size, then the bytes bound",
         {100, 1024},
         {annexB(big), annexB(trailing(1))},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSessions sessions;
        HEVCDecoder decoder(sessions.factory(), MainLoop::shared(), c.backlog);
        feed(decoder, {keyBlock()});
        std::promise<void> release;
        decoder.decompressionQueue().post([held = release.get_future().share()] { held.wait(); });
        for (const auto& block : c.whileHeld) decoder.decode(ByteBuffer::copy(block));
        release.set_value();
        decoder.decompressionQueue().sync([] {});
        feed(decoder, {annexB(trailing(7)), keyBlock(), annexB(trailing(8))});

        std::vector<Bytes> expected{annexB(idrNLP)};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.insert(expected.end(), {annexB(idrNLP), annexB(trailing(8))});
        EXPECT_EQ(sessions.samples(), expected);
    }
}

TEST_F(HEVCDecoderTest, AReleasedDecoderPublishesNothingMore) {
    test::Recorder<int> pictures;
    Cancellable subscription;
    {
        auto decoder = std::make_unique<HEVCDecoder>(fake.factory(), MainLoop::shared());
        subscription = decoder->pixelBuffer().sink([add = pictures.adder()](const PixelBuffer&) { add(1); });
        for (int i = 0; i < 50; ++i) decoder->decode(ByteBuffer::copy(keyBlock()));
        // Some blocks may already be decoded, with pictures on their way to
        // the main queue, which has not run since.
    }
    MainLoop::shared().runFor(100ms);
    EXPECT_EQ(pictures.size(), 0u);
}

}  // namespace
}  // namespace sorven
