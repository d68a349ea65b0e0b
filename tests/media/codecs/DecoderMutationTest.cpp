// Access units come from phones on the network. Mutated real units
// (flipped and inserted bytes, cuts, garbage, parameter sets that change
// with every frame, units of other sizes spliced in) go through the three
// decoders with their real sessions: they may drop frames and log, but
// never crash, hang or stop decoding the clean stream that follows. Run
// under the sanitizer preset as well.
#include <random>

#include "CodecTestSupport.h"
#include "kit/media/codecs/H264Decoder.h"
#include "kit/media/codecs/H264Encoder.h"
#include "kit/media/codecs/H264OldDecoder.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/platform/MainLoop.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

std::vector<Bytes> encode(VideoEncoder& encoder, int width, int height, int count) {
    test::Recorder<ByteBuffer> blocks;
    auto subscription = encoder.elementaryStream().sink(blocks.adder());
    for (int i = 0; i < count; ++i) encoder.encode(test::numberedPicture(width, height, i));
    EXPECT_TRUE(blocks.waitFor(static_cast<std::size_t>(count), 60s));
    std::vector<Bytes> out;
    for (const auto& block : blocks.values()) out.push_back(block.toVector());
    return out;
}

// One mutation of a unit, chosen by the generator.
Bytes mutate(const std::vector<Bytes>& units, std::mt19937& random) {
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    Bytes unit = units[pick(units.size())];
    switch (pick(7)) {
        case 0:  // flip bytes
            for (int i = 0, n = 1 + static_cast<int>(pick(8)); i < n && !unit.empty(); ++i)
                unit[pick(unit.size())] ^= static_cast<std::uint8_t>(1 + pick(255));
            break;
        case 1:  // cut short
            unit.resize(pick(unit.size() + 1));
            break;
        case 2: {  // insert random bytes, start codes among them
            Bytes insert(1 + pick(64));
            for (auto& b : insert) b = static_cast<std::uint8_t>(pick(256));
            if (pick(2)) insert.insert(insert.begin(), {0, 0, 0, 1});
            unit.insert(unit.begin() + static_cast<std::ptrdiff_t>(pick(unit.size() + 1)), insert.begin(),
                        insert.end());
            break;
        }
        case 3: {  // garbage
            unit.assign(pick(4096), 0);
            for (auto& b : unit) b = static_cast<std::uint8_t>(pick(256));
            break;
        }
        case 4:  // change the bytes just behind the first units' headers: new parameter sets each time
            for (std::size_t i = 5; i < std::min<std::size_t>(unit.size(), 40); i += 1 + pick(6))
                unit[i] = static_cast<std::uint8_t>(pick(256));
            break;
        case 5: {  // two units run together without their boundary
            const Bytes& next = units[pick(units.size())];
            unit.insert(unit.end(), next.begin() + 4, next.end());
            break;
        }
        default:  // left as it is
            break;
    }
    return unit;
}

// `queue` is the decoder's own queue; `onMainQueue` tells where its pictures arrive.
template <class Decoder>
void survivesMutationsThenDecodesTheCleanStream(Decoder& decoder, ThreadQueue& queue, const std::vector<Bytes>& units,
                                                const std::vector<Bytes>& clean, std::size_t expectedPictures,
                                                int mutations, bool onMainQueue) {
    test::Recorder<int> pictures;
    std::mt19937 random(20240601);
    for (int i = 0; i < mutations; ++i) {
        decoder.decode(ByteBuffer(mutate(units, random)));
        if (i % 20 == 0) MainLoop::shared().processPending();
    }
    // Pictures waiting for the main queue hold pool buffers: let them go
    // before the clean stream needs its own.
    queue.sync([] {});
    MainLoop::shared().processPending();
    auto subscription = decoder.pixelBuffer().sink(
        [add = pictures.adder()](const PixelBuffer& picture) { add(test::pictureNumber(picture)); });
    for (const auto& unit : clean) decoder.decode(ByteBuffer::copy(unit));
    const auto done = [&] { return pictures.count([](int n) { return n == 9; }) > 0; };
    if (onMainQueue)
        EXPECT_TRUE(MainLoop::shared().runUntil(done, 120s));
    else
        EXPECT_TRUE(test::eventually(done, 120s));
    // Whatever came before, the decoder still decodes: the clean stream's
    // last picture comes out, and at least as many pictures as it holds.
    EXPECT_GE(pictures.size(), expectedPictures);
}

class DecoderMutationTest : public ::testing::Test {
protected:
    void SetUp() override { test::WrittenLog::shared(); }
};

TEST_F(DecoderMutationTest, HEVCDecoderSurvivesMutatedUnits) {
    HEVCEncoder small({192, 128}, 300'000, 5, 30);
    HEVCEncoder other({128, 96}, 300'000, 5, 30);
    auto units = encode(small, 192, 128, 10);
    const auto others = encode(other, 128, 96, 10);
    const auto clean = units;
    units.insert(units.end(), others.begin(), others.end());
    HEVCDecoder decoder(ffmpegDecompressionSessionFactory(), MainLoop::shared());
    // The clean stream starts with a key frame: all ten come back.
    survivesMutationsThenDecodesTheCleanStream(decoder, decoder.decompressionQueue(), units, clean, 10, 400, true);
}

TEST_F(DecoderMutationTest, H264DecodersSurviveMutatedUnits) {
    H264Encoder small({192, 128}, 300'000, 5, 30);
    H264Encoder other({128, 96}, 300'000, 5, 30);
    auto units = encode(small, 192, 128, 10);
    const auto others = encode(other, 128, 96, 10);
    auto clean = units;
    units.insert(units.end(), others.begin(), others.end());
    {
        H264Decoder decoder(ffmpegDecompressionSessionFactory(), MainLoop::shared());
        survivesMutationsThenDecodesTheCleanStream(decoder, decoder.decompressionQueue(), units, clean, 10, 400, true);
    }
    {
        // The buffered decoder needs a start code behind the last unit.
        clean.push_back(clean.front());
        H264OldDecoder decoder;
        survivesMutationsThenDecodesTheCleanStream(decoder, decoder.queue(), units, clean, 10, 400, false);
    }
}

}  // namespace
}  // namespace sorven
