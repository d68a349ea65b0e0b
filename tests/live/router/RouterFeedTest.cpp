// The program picture's roads out: encoded for the virtual camera as
// consecutively numbered raw HEVC messages a decoder shows, by the software
// encoder only while a camera client takes them, each new client starting on
// a key frame; handed to the RTMP side without the empty values.
#include "RouterFixture.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/media/codecs/VideoEncoder.h"
#include "link/camera/CameraSocketTestSupport.h"

#include <future>
#include <thread>

namespace sorven {
namespace {

// An IDR picture, which a decoder can start on.
bool isKeyFrame(const ByteBuffer& frame) {
    for (const auto& unit : annexBNalUnits(frame.span())) {
        const int type = (unit[0] >> 1) & 0x3F;
        if (type == 19 || type == 20) return true;
    }
    return false;
}

// What a camera plug-in that starts with this frame shows of it.
bool decodesAlone(const ByteBuffer& frame, VirtualExecutor& main) {
    HEVCDecoder decoder(ffmpegDecompressionSessionFactory(), main);
    test::Recorder<PixelBuffer> decoded;
    auto pictures = decoder.pixelBuffer().sink(decoded.adder());
    decoder.decode(frame);
    return test::eventually([&] {
        main.runPending();
        return decoded.size() > 0;
    });
}

class RouterFeedTest : public test::RouterFixture {
protected:
    // Hands the phone's units in one at a time, each once the previous one
    // is on the program and with the encoder, cycling through its short
    // stream (it starts with a key frame). So the feed never has a reason to
    // drop one.
    void feed(std::size_t from, std::size_t to) {
        const auto& units = test::routerPhoneStream();
        for (std::size_t i = from; i < to; ++i) {
            const auto before = programSeen.size();
            sendUnit(1, "phone-1", units[i % units.size()]);
            ASSERT_TRUE(until([&] { return programSeen.size() > before; }));
            framesEncoded();
        }
    }
    // Frames the encoder was handed so far: whatever the feed queued has
    // reached it once the broadcast queue is through.
    std::uint64_t framesEncoded() {
        router->broadcastQueue().sync([] {});
        return dynamic_cast<VideoEncoder&>(router->dalEncoder()).currentFrame();
    }
    bool softwareEncoder() { return !router->dalEncoder().isHardwareAccelerated(); }

    void startWatchingProgram() {
        programSubscription = router->currentRenderedSampleBufferPublisher().sink(programSeen.adder());
    }
    test::Recorder<std::optional<SampleBuffer>> programSeen;
    Cancellable programSubscription;
    // A real camera socket, for the tests that serve one; it outlives the
    // router, which the fixture ends first.
    test::PrivateSocketPath socket;
    std::shared_ptr<UnixSocketListener> listener;
};

TEST_F(RouterFeedTest, ProgramPicturesBecomeConsecutiveRawHEVCMessagesThatDecode) {
    cameraClients.set({makeUuidBytes()});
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
        sendUnit(1, "phone-1", unit);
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
    cameraClients.set({makeUuidBytes()});
    start({test::routerPhoneScene("phone-1")});
    test::Recorder<std::optional<SampleBuffer>> program;
    auto subscription = router->currentRenderedSampleBufferPublisher().sink(program.adder());
    // The phone's short stream over and over: it starts with a key frame.
    const auto& units = test::routerPhoneStream();
    const auto feed = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const auto before = program.size();
            const auto& unit = units[i % units.size()];
            sendUnit(1, "phone-1", unit);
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
    // Every one of the fourteen was either encoded or counted as dropped.
    EXPECT_EQ(router->virtualCameraDroppedPictures() + (broadcasts.size() - before), 14u);

    // And it keeps going with the pictures that come after.
    const auto after = broadcasts.size();
    feed(16, 20);
    EXPECT_TRUE(until([&] { return broadcasts.size() > after; }));
}

TEST_F(RouterFeedTest, TheSoftwareEncoderRestsWithoutAClientAndEachNewClientStartsOnAKeyFrame) {
    start({test::routerPhoneScene("phone-1")});
    if (!softwareEncoder()) GTEST_SKIP() << "a hardware encoder runs whether or not a client watches";
    startWatchingProgram();

    // Nobody watches: pictures reach the program and nothing is encoded.
    feed(0, 4);
    EXPECT_EQ(framesEncoded(), 0u);
    EXPECT_EQ(broadcasts.size(), 0u);

    // A client, then none again: frames only while it watches.
    cameraClients.set({makeUuidBytes()});
    feed(4, 8);
    ASSERT_TRUE(until([&] { return broadcasts.size() >= 4; }));
    const auto whileWatched = framesEncoded();
    EXPECT_EQ(whileWatched, 4u);
    cameraClients.set({});
    feed(8, 12);
    EXPECT_EQ(framesEncoded(), whileWatched);

    // A second client mid-way through the encoder's key-frame interval still
    // gets a key frame first, one it can decode without what came before.
    const auto before = broadcasts.size();
    cameraClients.set({makeUuidBytes()});
    feed(12, 15);
    ASSERT_TRUE(until([&] { return broadcasts.size() >= before + 3; }));
    const auto sent = broadcasts.values();
    EXPECT_TRUE(isKeyFrame(sent[0].data));
    ASSERT_TRUE(isKeyFrame(sent[before].data));
    EXPECT_FALSE(isKeyFrame(sent[before + 1].data));
    EXPECT_TRUE(decodesAlone(sent[before].data, main));
    // Numbered without gaps over what was sent.
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].sequenceNumber, sent[i - 1].sequenceNumber + 1);
}

TEST_F(RouterFeedTest, AClientOfTheCameraSocketStartsTheEncoderAndGetsAKeyFrameFirst) {
    listener = UnixSocketListener::make(test::bodyBudget());
    listener->startListening(socket.string());
    ASSERT_TRUE(listener->state() && listener->state()->kind() == ListenerState::Kind::ready);
    adjustEnvironment = [this](AVServerRouter::Environment& e) {
        e.cameraClients = AVServerRouter::cameraClients(*listener);
        e.broadcast = [weak = std::weak_ptr<UnixSocketListener>(listener)](const RawHEVCData& frame) {
            if (auto alive = weak.lock()) alive->broadcast(frame);
        };
    };
    start({test::routerPhoneScene("phone-1")});
    if (!softwareEncoder()) GTEST_SKIP() << "a hardware encoder runs whether or not a client watches";
    startWatchingProgram();
    // Told after the router, so once a set is seen here the feed has it too.
    test::Recorder<AVServerRouter::CameraClients> clients;
    auto watching = AVServerRouter::cameraClients(*listener).sink(clients.adder());
    const auto lastClients = [&] {
        const auto all = clients.values();
        return all.empty() ? std::size_t{0} : all.back().size();
    };

    // Connected but not started: it takes no frames, so nothing is encoded.
    test::RawSocketClient client;
    ASSERT_EQ(client.connect(socket.string()), 0);
    ASSERT_TRUE(test::eventually([&] { return listener->connections().size() == 1; }));
    feed(0, 3);
    EXPECT_EQ(framesEncoded(), 0u);

    ASSERT_TRUE(client.send(DALMessage("Meeting", DALMessage::Command::start)));
    ASSERT_TRUE(test::eventually([&] { return lastClients() == 1; }, std::chrono::seconds(30)));
    feed(3, 6);
    const auto first = client.receive(std::chrono::seconds(30));
    ASSERT_TRUE(first && std::holds_alternative<RawHEVCData>(*first));
    const auto& frame = std::get<RawHEVCData>(*first);
    EXPECT_TRUE(isKeyFrame(frame.data));
    EXPECT_TRUE(decodesAlone(frame.data, main));
    const auto second = client.receive(std::chrono::seconds(30));
    ASSERT_TRUE(second && std::holds_alternative<RawHEVCData>(*second));
    EXPECT_EQ(std::get<RawHEVCData>(*second).sequenceNumber, frame.sequenceNumber + 1);

    // Once it stops, the encoder rests again.
    ASSERT_TRUE(client.send(DALMessage("Meeting", DALMessage::Command::stop)));
    ASSERT_TRUE(test::eventually([&] { return lastClients() == 0; }, std::chrono::seconds(30)));
    const auto stopped = framesEncoded();
    feed(6, 9);
    EXPECT_EQ(framesEncoded(), stopped);
}

}  // namespace
}  // namespace sorven
