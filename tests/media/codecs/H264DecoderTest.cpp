// The H.264 decoders: the buffered decoder's carry-over buffer and its
// steps across calls, the hardware settings clearing it without waiting for
// a decode, and the session decoder's handling of an IDR that comes before
// its parameter sets.
#include <future>

#include "CodecTestSupport.h"
#include "kit/media/codecs/H264Decoder.h"
#include "kit/media/codecs/H264OldDecoder.h"
#include "kit/media/codecs/H264StreamDecoder.h"
#include "kit/platform/MainLoop.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::annexB;
using test::Bytes;
using test::concat;

// The low five bits of a unit's first byte are its type: 0x65 & 0x1F is 5, 0x41 & 0x1F is 1, 0x06
// & 0x1F is 6. The bytes behind it need not decode, since the sessions in these tests only record
// or hold what they get.
const Bytes idr{0x65, 0x88, 0x84, 0x21};    // 5
const Bytes slice{0x41, 0x9A, 0x02, 0x33};  // 1
const Bytes h264Sei{0x06, 0x05, 0x01};      // 6

class H264DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WrittenLog::shared();
        // The tests index sets[0] (SPS) and sets[1] (PPS). A failed encoder gives an empty list,
        // and the fatal assertion below then keeps the test body from running.
        sets = test::realParameterSets(VideoCodecType::h264, 64, 64);
        ASSERT_EQ(sets.size(), 2u);
    }
    std::vector<Bytes> sets;
    test::FakeSessions fake;
};

// Plain counters are enough because the tests read them on the calling thread right after
// decode(), which has made its callbacks by the time it returns.
struct Delegate final : H264StreamDecoderDelegate {
    void imageBufferCallBack(const PixelBuffer&) override { ++pictures; }
    void decoderDidRecreate() override { ++recreated; }
    int pictures = 0;
    int recreated = 0;
};

TEST_F(H264DecoderTest, TheBufferedDecoderTakesAUnitOnlyOnceTheNextStartCodeHasArrived) {
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        std::size_t samples;  // units that reached the session
        Bytes left;           // what waits in the buffer
    };
    // Each start code releases the unit before it: in `key` the PPS's code frees the SPS and the
    // IDR's code frees the PPS, so the IDR stays in the buffer and no sample is made.
    const Bytes key = concat({annexB(sets[0]), annexB(sets[1]), annexB(idr)});
    const std::vector<Case> cases{
        {"a complete last unit waits for the next block", {key}, 0, annexB(idr)},
        {"the next block's start code releases it", {key, annexB(slice)}, 1, annexB(slice)},
        {"a start code in the last four bytes is not seen yet",
         {key, {0, 0, 0, 1}},
         0,
         concat({annexB(idr), {0, 0, 0, 1}})},
        {"bytes before the first start code are dropped with the first unit",
         {concat({{7, 7, 7}, key}), annexB(slice)},
         1,
         annexB(slice)},
        {"a block without start code only grows the buffer", {{9, 9}, {8, 8, 8}}, 0, {9, 9, 8, 8, 8}},
        {"start codes back to back make an empty unit that is skipped",
         {concat({annexB(sets[0]), annexB(sets[1]), {0, 0, 0, 1}, annexB(idr), annexB(slice)})},
         1,
         annexB(slice)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that neither samples nor buffered bytes carry over from
        // the one before.
        test::FakeSessions sessions;
        H264StreamDecoder decoder(sessions.factory());
        for (const auto& block : c.blocks) decoder.decode(ByteBuffer::copy(block));
        EXPECT_EQ(sessions.samples().size(), c.samples);
        EXPECT_EQ(decoder.cacheData(), c.left);
    }
}

TEST_F(H264DecoderTest, ParameterSetsInOneBlockAndTheIdrInTheNextTakeThreeCalls) {
    H264StreamDecoder decoder(fake.factory());
    Delegate delegate;
    decoder.setDelegate(&delegate);
    decoder.decode(ByteBuffer::copy(concat({annexB(sets[0]), annexB(sets[1])})));
    EXPECT_TRUE(decoder.sps());
    // The PPS has arrived but is still the last unit in the buffer; the IDR's start code in the
    // next call releases it, and with both sets known the session is made.
    EXPECT_FALSE(decoder.pps());
    EXPECT_EQ(delegate.recreated, 0);

    decoder.decode(ByteBuffer::copy(annexB(idr)));
    EXPECT_TRUE(decoder.pps());
    EXPECT_TRUE(decoder.hasDecompressionSession());
    EXPECT_EQ(delegate.recreated, 1);
    EXPECT_EQ(delegate.pictures, 0);

    decoder.decode(ByteBuffer::copy(annexB(slice)));
    EXPECT_EQ(delegate.pictures, 1);
    // The slice is what released the IDR and now waits itself, so one sample is recorded, start
    // code included.
    EXPECT_EQ(fake.samples(), std::vector<Bytes>{annexB(idr)});
    EXPECT_EQ(delegate.recreated, 1) << "the session is kept while the sets stay the same";
    // The decoder was given a bare pointer, and `delegate`, declared later, is destroyed first;
    // detaching keeps the decoder from outliving what it points to.
    decoder.setDelegate(nullptr);
}

TEST_F(H264DecoderTest, BytesThatNeverBringAStartCodeCannotGrowTheBufferWithoutEnd) {
    H264StreamDecoder decoder(fake.factory(), 4096);
    // No zero byte, so no start code can form, not even across two blocks. The 100 blocks bring
    // 100,000 bytes against a cap of 4096.
    const Bytes garbage(1000, 0x55);
    for (int i = 0; i < 100; ++i) decoder.decode(ByteBuffer::copy(garbage));
    EXPECT_LE(decoder.cacheData().size(), 4096u);
    // The buffer goes over its cap many times in the loop, yet the line is written once. The count
    // covers the whole process, so another test that caused this line would break it.
    EXPECT_EQ(test::WrittenLog::shared().count("H.264 buffer over its cap: bytes without start codes dropped"), 1u);

    // The decoder still works afterwards.
    Delegate delegate;
    decoder.setDelegate(&delegate);
    decoder.decode(ByteBuffer::copy(concat({annexB(sets[0]), annexB(sets[1]), annexB(idr), annexB(slice)})));
    EXPECT_EQ(delegate.pictures, 1);
    decoder.setDelegate(nullptr);

    // One block of complete units larger than the cap loses none of them
    // (the last waits for the start code behind it).
    H264StreamDecoder large(fake.factory(), 4096);
    Delegate counted;
    large.setDelegate(&counted);
    Bytes block = concat({annexB(sets[0]), annexB(sets[1]), annexB(idr)});
    // Each slice takes 8 bytes with its start code, 8000 in all. The IDR and 1000 slices make 1001
    // picture units; the last one waits, which leaves 1000 pictures.
    for (int i = 0; i < 1000; ++i) block = concat({block, annexB(slice)});
    ASSERT_GT(block.size(), 4096u);
    large.decode(ByteBuffer::copy(block));
    EXPECT_EQ(counted.pictures, 1000);
    large.setDelegate(nullptr);
}

TEST_F(H264DecoderTest, TogglingTheHardwareSettingClearsTheSetsUntilTheNextOnes) {
    H264OldDecoder decoder(fake.factory());
    test::Recorder<int> pictures;
    auto subscription = decoder.pixelBuffer().sink([add = pictures.adder()](const PixelBuffer&) { add(1); });
    const auto key = ByteBuffer::copy(concat({annexB(sets[0]), annexB(sets[1]), annexB(idr)}));
    decoder.decode(key);
    decoder.decode(ByteBuffer::copy(annexB(slice)));
    ASSERT_TRUE(pictures.waitFor(1, 10s));
    // The picture can arrive while its decode step is still running; an empty task run through the
    // queue lets that step finish first.
    decoder.queue().sync([] {});
    EXPECT_EQ(decoder.isUsingHardwareAcceleratedVideoDecoder(), std::optional<bool>(false));

    decoder.setUseHardwareAcceleratedDecoder(false);
    decoder.decode(ByteBuffer::copy(annexB(slice)));
    // The second slice releases the first, which would give a picture had the old sets survived
    // the setter. One slice alone would only wait in the buffer and prove nothing.
    decoder.decode(ByteBuffer::copy(annexB(slice)));
    decoder.queue().sync([] {});
    EXPECT_EQ(pictures.size(), 1u) << "no pictures without parameter sets";

    decoder.decode(key);
    // Releases the IDR at the end of `key`, which gives the second picture.
    decoder.decode(ByteBuffer::copy(annexB(slice)));
    ASSERT_TRUE(pictures.waitFor(2, 10s));
}

// A session that holds its first decode until the test lets it go.
class HeldSession final : public DecompressionSession {
public:
    explicit HeldSession(std::shared_future<void> release, std::promise<void>& entered)
        : release_(std::move(release)), entered_(entered) {}
    bool canAcceptFormatDescription(const FormatDescription&) const override { return true; }
    CodecStatusCode decodeFrame(const SampleBuffer&, std::uint32_t, std::uint32_t*,
                                const DecompressionOutputHandler&) override {
        // Only the first decode is held: a second set_value() on the same promise would throw.
        // `entered_` is set before the wait, since the test releases the session only after seeing
        // it.
        if (!held_) {
            held_ = true;
            entered_.set_value();
            release_.wait();
        }
        return CodecStatus::noPicture;
    }
    void invalidate() override {}
    std::optional<bool> usingHardwareAcceleratedVideoDecoder() const override { return false; }

private:
    std::shared_future<void> release_;
    // A reference, so the promise must outlive the session; the test declares it ahead of the
    // decoder for that reason.
    std::promise<void>& entered_;
    bool held_ = false;
};

TEST_F(H264DecoderTest, ASettingsChangeDoesNotWaitForADecodeInProgress) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    H264OldDecoder decoder(
        [&](const FormatDescription&, const std::optional<DecoderSpecification>&,
            const DestinationImageBufferAttributes&) -> Result<std::shared_ptr<DecompressionSession>> {
            return std::shared_ptr<DecompressionSession>(std::make_shared<HeldSession>(released, entered));
        });
    // The slice at the end is needed to push the IDR out of the buffer and into the held session.
    decoder.decode(ByteBuffer::copy(concat({annexB(sets[0]), annexB(sets[1]), annexB(idr), annexB(slice)})));
    entered.get_future().wait();

    auto change = std::async(std::launch::async, [&] { decoder.setUseHardwareAcceleratedDecoder(false); });
    // Kept in a variable and checked after the release: leaving the test earlier would hang if the
    // setter did block, because the future from std::async waits for its task when destroyed.
    const bool returned = change.wait_for(10s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(returned) << "the setter waited for the decode";
    EXPECT_FALSE(decoder.useHardwareAcceleratedDecoder());
}

TEST_F(H264DecoderTest, AnIdrBeforeItsParameterSetsIsDroppedSilently) {
    auto& log = test::WrittenLog::shared();
    H264Decoder decoder(fake.factory(), MainLoop::shared());
    // Without a PPS no session can be made, so the IDR and the slice behind it are dropped, not
    // kept for later.
    decoder.decode(ByteBuffer::copy(concat({annexB(sets[0]), annexB(idr), annexB(slice), annexB(h264Sei)})));
    decoder.decompressionQueue().sync([] {});
    EXPECT_TRUE(fake.samples().empty());
    EXPECT_EQ(fake.record->made, 0);

    decoder.decode(ByteBuffer::copy(concat({annexB(sets[1]), annexB(idr), annexB(slice)})));
    // Decoding runs on this queue, so it is drained before the record is read. The checks look at
    // samples, not pictures, and so need no turn of the main loop.
    decoder.decompressionQueue().sync([] {});
    // The SPS from the first block is still known and pairs with this PPS. Unlike the buffered
    // decoder, this one also hands on the last unit of a block at once.
    EXPECT_EQ(fake.samples(), (std::vector<Bytes>{annexB(idr), annexB(slice)}));
    EXPECT_EQ(log.count("CMVideoFormatDescriptionCreateFromH264ParameterSets failed with status: -12913"), 0u);
}

}  // namespace
}  // namespace sorven
