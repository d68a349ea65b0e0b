// The program picture's roads out: encoded for the virtual camera, whether
// or not a camera client is there, as consecutively numbered raw HEVC
// messages a decoder shows; handed to the RTMP side without the empty
// values.
#include "RouterFixture.h"
#include "kit/media/codecs/HEVCDecoder.h"

namespace sorven {
namespace {

class RouterFeedTest : public test::RouterFixture {};

TEST_F(RouterFeedTest, ProgramPicturesBecomeConsecutiveRawHEVCMessagesThatDecode) {
    start({test::routerPhoneScene("phone-1")});
    auto& encoder = router->dalEncoder();
    EXPECT_EQ(encoder.outputSize(), (Size<std::int64_t>{1920, 1080}));
    EXPECT_EQ(encoder.averageBitRate(), 5'000'000);
    EXPECT_EQ(encoder.maxKeyFrameInterval(), 30);
    EXPECT_EQ(encoder.expectedFrameRate(), 30);

    test::Recorder<std::optional<SampleBuffer>> program;
    auto subscription = router->currentRenderedSampleBufferPublisher().sink(program.adder());
    // One picture at a time: the real-time compositor drops what comes
    // while two frames are on the GPU.
    const auto& units = test::routerPhoneStream();
    for (const auto& unit : units) {
        const auto before = program.size();
        messages.set(IdentifiableNetworkMessage{1, "phone-1", SorvenMessage(RawHEVCData(0, unit))});
        ASSERT_TRUE(until([&] { return program.size() > before; }));
    }
    ASSERT_TRUE(until([&] { return broadcasts.size() >= units.size(); }));

    const auto messages = broadcasts.values();
    for (std::size_t i = 1; i < messages.size(); ++i)
        EXPECT_EQ(messages[i].sequenceNumber, messages[i - 1].sequenceNumber + 1);
    // What the camera plug-in would make of them.
    HEVCDecoder decoder(ffmpegDecompressionSessionFactory(), main);
    test::Recorder<PixelBuffer> decoded;
    auto pictures = decoder.pixelBuffer().sink(decoded.adder());
    for (const auto& message : messages) decoder.decode(message.data);
    ASSERT_TRUE(until([&] { return decoded.size() > 0; }));
    EXPECT_EQ(decoded.values().front().width(), test::routerTestOutputSize.width);

    // The RTMP side saw the pictures and none of the empty values.
    for (const auto& picture : appended.values()) EXPECT_TRUE(picture.has_value());
    EXPECT_GE(appended.size(), 1u);
    EXPECT_FALSE(program.values().front().has_value()) << "the initial value is empty";
}

}  // namespace
}  // namespace sorven
