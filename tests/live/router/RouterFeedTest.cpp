// The program picture's roads out: encoded for the virtual camera, whether
// or not a camera client is there, as consecutively numbered raw HEVC
// messages a decoder shows; handed to the RTMP side without the empty
// values.
#include "RouterFixture.h"
#include "kit/media/codecs/HEVCDecoder.h"

#include <future>
#include <thread>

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
    // while two frames are on the GPU, and the feed what comes while two
    // pictures wait for the encoder.
    const auto& units = test::routerPhoneStream();
    for (const auto& unit : units) {
        const auto before = program.size();
        const auto encoded = broadcasts.size();
        messages.set(IdentifiableNetworkMessage{1, "phone-1", SorvenMessage(RawHEVCData(0, unit))});
        ASSERT_TRUE(until([&] { return program.size() > before; }));
        ASSERT_TRUE(until([&] { return broadcasts.size() > encoded; }));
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

    // The RTMP side saw the pictures, and only pictures.
    for (const auto& picture : appended.values()) EXPECT_TRUE(picture.has_value());
    EXPECT_GE(appended.size(), 1u);
    for (const auto& picture : program.values()) EXPECT_TRUE(picture.has_value());
}

TEST_F(RouterFeedTest, PicturesWaitingForAHeldUpEncoderAreBoundedAndTheRestDropped) {
    start({test::routerPhoneScene("phone-1")});
    test::Recorder<std::optional<SampleBuffer>> program;
    auto subscription = router->currentRenderedSampleBufferPublisher().sink(program.adder());
    // The phone's short stream over and over: it starts with a key frame.
    const auto& units = test::routerPhoneStream();
    const auto feed = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const auto before = program.size();
            const auto& unit = units[i % units.size()];
            messages.set(IdentifiableNetworkMessage{1, "phone-1", SorvenMessage(RawHEVCData(0, unit))});
            ASSERT_TRUE(until([&] { return program.size() > before; }));
        }
    };
    feed(0, 2);
    ASSERT_TRUE(until([&] { return broadcasts.size() >= 2; }));

    // The encoder's queue held up while fourteen program pictures come: each
    // waiting picture would hold a buffer the phone decoders need.
    std::promise<void> release;
    std::promise<void> held;
    router->broadcastQueue().post([&held, wait = release.get_future().share()] {
        held.set_value();
        wait.wait();
    });
    held.get_future().wait();
    const auto before = broadcasts.size();
    feed(2, 16);
    release.set_value();
    // Once free, the encoder takes what waited; nothing more follows.
    ASSERT_TRUE(until([&] { return broadcasts.size() > before; }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(broadcasts.size() - before, static_cast<std::size_t>(AVServerRouter::dalMaximumWaitingPictures));

    // And it keeps going with the pictures that come after.
    const auto after = broadcasts.size();
    feed(16, 20);
    EXPECT_TRUE(until([&] { return broadcasts.size() > after; }));
}

}  // namespace
}  // namespace sorven
