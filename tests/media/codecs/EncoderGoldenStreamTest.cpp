// The blocks the encoders publish, byte for byte, against recordings made by
// the encoder as it stood before its output path was reworked: the camera
// plug-ins and the recorder must see exactly the same stream. The script
// goes through key frames, a bit-rate change (the codec reopens), a
// key-frame interval change (a new session) and a new picture size.
//
// The recording depends on the libx265 build (not on the number of cores:
// x265's wavefronts give the same stream on any); after an upgrade of the
// library, check the stream still decodes (CodecRoundTripTest) and write a
// new one with SORVEN_WRITE_ENCODER_GOLDEN=1. (libx264 cuts a frame into as
// many slices as it has threads, so its output cannot be recorded once.)
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CodecTestSupport.h"
#include "kit/media/codecs/HEVCEncoder.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

const std::filesystem::path goldenDirectory = SORVEN_CODECS_TEST_DATA;

// Blocks as a file: each behind its four-byte big-endian length.
Bytes serialise(const std::vector<ByteBuffer>& blocks) {
    Bytes out;
    for (const auto& block : blocks) EXPECT_TRUE(appendLengthPrefixed(out, block.span()));
    return out;
}

std::vector<Bytes> deserialise(const Bytes& file) {
    const auto units = lengthPrefixedNalUnits(file);
    EXPECT_TRUE(units) << "a recording whose lengths run past its end";
    std::vector<Bytes> blocks;
    if (units)
        for (auto unit : *units) blocks.emplace_back(unit.begin(), unit.end());
    return blocks;
}

// The script: 12 pictures at 192x128 with a key frame every 5, a new bit
// rate and 3 more, a key-frame interval of 4 and 5 more, 4 at 128x96, then
// 3 at the router's 1920x1080.
std::vector<ByteBuffer> runScript(VideoEncoder& encoder) {
    test::Recorder<ByteBuffer> blocks;
    auto subscription = encoder.elementaryStream().sink(blocks.adder());
    int number = 0;
    for (int i = 0; i < 12; ++i) encoder.encode(test::numberedPicture(192, 128, number++));
    encoder.setAverageBitRate(150'000);
    for (int i = 0; i < 3; ++i) encoder.encode(test::numberedPicture(192, 128, number++));
    encoder.setMaxKeyFrameInterval(4);
    for (int i = 0; i < 5; ++i) encoder.encode(test::numberedPicture(192, 128, number++));
    for (int i = 0; i < 4; ++i) encoder.encode(test::numberedPicture(128, 96, number++));
    for (int i = 0; i < 3; ++i) encoder.encode(test::numberedPicture(1920, 1080, number++));
    EXPECT_TRUE(blocks.waitFor(static_cast<std::size_t>(number), 20s));
    return blocks.values();
}

void checkAgainstRecording(VideoEncoder& encoder, const std::string& name) {
    const auto blocks = runScript(encoder);
    ASSERT_EQ(blocks.size(), 27u);
    const auto path = goldenDirectory / name;
    if (const char* write = std::getenv("SORVEN_WRITE_ENCODER_GOLDEN"); write && std::string(write) == "1") {
        const Bytes file = serialise(blocks);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no recording at " << path;
    const auto recorded = deserialise(Bytes(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(recorded.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].toVector(), recorded[i]) << "block " << i << " of " << name;
}

TEST(EncoderGoldenStreamTest, HEVCBlocksMatchTheRecordingByteForByte) {
    test::WrittenLog::shared();
    HEVCEncoder encoder({192, 128}, 300'000, 5, 30);
    checkAgainstRecording(encoder, "hevc-script.blocks");
}

}  // namespace
}  // namespace sorven
