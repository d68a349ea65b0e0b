// The router's sources: phone video decoded per link and routed on the main
// executor to the scenes that show that phone, local pictures routed to the
// scenes that show that local source, both only while live or recording,
// and what a phone that went away leaves behind.
#include <algorithm>
#include <map>

#include "RouterFixture.h"
#include "kit/core/Log.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

class RouterPhoneRoadTest : public test::RouterFixture {
protected:
    // The scenes whose composed pictures came out, in order of first arrival.
    std::vector<UuidBytes> composedScenes(const test::Recorder<UuidBytes>& seen) {
        std::vector<UuidBytes> order;
        for (const auto& id : seen.values())
            if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
        return order;
    }
};

TEST_F(RouterPhoneRoadTest, PhonePicturesReachOnlyTheScenesWhoseCameraIsThatPhone) {
    auto first = test::routerPhoneScene("phone-1", "First");
    auto screen = test::routerDisplayScene(1);
    auto other = test::routerPhoneScene("phone-2");
    auto second = test::routerPhoneScene("phone-1", "Second");
    start({first, screen, other, second});
    test::Recorder<UuidBytes> seen;
    auto subscription =
        router->sceneVideoOutputsPublisher().sink([&](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
            if (output) seen.add(output->sceneID);
        });

    sendPhoneStream(1, "phone-1");
    ASSERT_TRUE(until([&] {
        return seen.count([&](const UuidBytes& id) { return id == first->id(); }) > 0 &&
               seen.count([&](const UuidBytes& id) { return id == second->id(); }) > 0;
    }));
    auto decoded = router->networkVideoOutputs();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->deviceID, "phone-1");
    // The router keeps each scene's last picture, for the scenes strip.
    EXPECT_TRUE(first->lastSampleBuffer() && second->lastSampleBuffer());
    EXPECT_FALSE(other->lastSampleBuffer());

    // A peer that calls itself after a local screen is still a phone: it is
    // decoded and published, and feeds no scene.
    // The first phone's late pictures may be published after the second's
    // first: wait for what was published, not for the latest.
    test::Recorder<std::string> decodedDevices;
    auto decodedWatch = router->networkVideoOutputsPublisher().sink(
        [add = decodedDevices.adder()](const std::optional<AVServerRouter::NetworkVideoOutput>& output) {
            if (output) add(output->deviceID);
        });
    sendPhoneStream(2, "display_1");
    ASSERT_TRUE(
        until([&] { return decodedDevices.count([](const std::string& id) { return id == "display_1"; }) > 0; }));
    main.runPending();
    EXPECT_FALSE(router->hasPipelines(screen->id()));
    EXPECT_FALSE(router->hasPipelines(other->id()));
    for (const auto& id : composedScenes(seen)) EXPECT_TRUE(id == first->id() || id == second->id());
}

TEST_F(RouterPhoneRoadTest, PicturesAreStampedOneThirtiethAtTheHostClock) {
    start({test::routerPhoneScene("phone-1")});
    main.advance(12345ms);
    sendPhoneStream(1, "phone-1");
    ASSERT_TRUE(until([&] { return router->networkVideoOutputs().has_value(); }));
    const auto sample = router->networkVideoOutputs()->sampleBuffer;
    ASSERT_EQ(sample.timing().size(), 1u);
    EXPECT_EQ(sample.timing().front().duration, MediaTime::make(1, 30));
    EXPECT_EQ(sample.presentationTimeStamp(), MediaTime::fromInstant(main.clock().now()));
}

TEST_F(RouterPhoneRoadTest, WhileReplayingSourcesArePublishedButReachNoSceneAndNoVisionManager) {
    auto phone = test::routerPhoneScene("phone-1");
    auto camera = test::routerLocalCameraScene("cam-1");
    start({phone, camera});
    timeline->setState(TimelineState::replaying);

    sendPhoneStream(1, "phone-1");
    ASSERT_TRUE(until([&] { return router->networkVideoOutputs().has_value(); }));
    test::Recorder<std::string> raw;
    auto rawWatch = router->rawVideoOutputsPublisher().sink(
        [add = raw.adder()](const std::optional<AVServerRouter::RawVideoOutput>& output) {
            if (output) add(output->uniqueID);
        });
    const auto local = SampleBuffer::wrap(test::routerSolidPicture(64, 36, {0, 0, 255, 255}), {});
    localVideo.set(CaptureSessionsManager::VideoOutput{"cam-1", *local});
    main.runPending();

    EXPECT_EQ(raw.values(), std::vector<std::string>{"cam-1"});
    VideoPipeline::pipelineQueue().sync([] {});
    test::routerDrainGpu();
    // The phone's scene is current, so it has compositors; they drew nothing.
    EXPECT_FALSE(router->pipelines(phone).livePipeline->renderedSampleBuffer.get());
    EXPECT_FALSE(router->hasPipelines(camera->id()));
    EXPECT_TRUE(router->captureSessionDebugInfo().empty());
}

TEST_F(RouterPhoneRoadTest, LocalPicturesReachScenesOfThatLocalSourceOnly) {
    auto camera = test::routerLocalCameraScene("cam-1");
    auto screen = test::routerDisplayScene(1);
    // A phone whose id reads like the local camera's or the screen's.
    auto impostorCamera = test::routerPhoneScene("cam-1");
    auto impostorScreen = test::routerPhoneScene("display_1");
    start({camera, screen, impostorCamera, impostorScreen});
    // No scene change rule interferes: the first scene is current.
    ASSERT_TRUE(router->hasPipelines(camera->id()));

    struct Case {
        std::string source;
        std::shared_ptr<Scene> reached;
    };
    for (const auto& c : {Case{"cam-1", camera}, Case{"display_1", screen}}) {
        SCOPED_TRACE(c.source);
        test::Recorder<UuidBytes> seen;
        auto subscription = router->sceneVideoOutputsPublisher().sink(
            [&](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
                if (output) seen.add(output->sceneID);
            });
        const auto picture = SampleBuffer::wrap(
            test::routerSolidPicture(64, 36, {0, 0, 255, 255}),
            SampleTimingInfo{MediaTime::make(1, 30), MediaTime::make(1, 30), MediaTime::invalidTime()});
        localVideo.set(CaptureSessionsManager::VideoOutput{c.source, *picture});
        ASSERT_TRUE(until([&] { return seen.count([&](const UuidBytes& id) { return id == c.reached->id(); }); }));
        EXPECT_FALSE(router->hasPipelines(impostorCamera->id()));
        EXPECT_FALSE(router->hasPipelines(impostorScreen->id()));
    }
}

TEST_F(RouterPhoneRoadTest, EachLinkHasItsDecoderAndOnlyVideoMessagesAreDecoded) {
    start({test::routerPhoneScene("phone-1")});
    test::Recorder<std::optional<bool>> hardware;
    auto subscription = router->isUsingHardwareAcceleratedVideoDecoderPublisher().sink(hardware.adder());

    registerLink(7, "phone-1");
    registerLink(8, "phone-1");
    messages.set(IdentifiableNetworkMessage{7, "phone-1", SorvenMessage(ClientVideoPipelineSettings(true))});
    messages.set(IdentifiableNetworkMessage{8, "phone-1", std::nullopt});
    EXPECT_TRUE(router->decoderConnectionIDs().empty());

    sendPhoneStream(1, "phone-1");
    ASSERT_TRUE(until([&] { return router->isUsingHardwareAcceleratedVideoDecoder().has_value(); }));
    // The same phone on a second link, with packed messages: a decoder of
    // its own, which first puts the flag back to unknown.
    const auto before = hardware.size();
    sendPhoneStream(2, "phone-1", true);
    EXPECT_EQ(router->decoderConnectionIDs(), (std::vector<std::int64_t>{1, 2}));
    ASSERT_GT(hardware.size(), before);
    EXPECT_FALSE(hardware.values()[before].has_value());
    test::Recorder<PixelBuffer> secondLink;
    auto pictures = router->decoder(2, "phone-1")->pixelBuffer().sink(secondLink.adder());
    sendPhoneStream(2, "phone-1", true);
    EXPECT_TRUE(until([&] { return secondLink.size() > 0; }));
}

// However many phones stream at once, each link keeps the decoder it got
// with its first video, and each phone its vision manager, until it goes;
// a message that comes for a link that is not registered makes nothing.
TEST_F(RouterPhoneRoadTest, EachLinkKeepsItsDecoderAndEachPhoneItsVisionManagerUntilItGoes) {
    start({});
    constexpr std::int64_t links = 12;
    const auto phone = [](std::int64_t link) { return "phone-" + std::to_string(link); };
    std::map<std::string, std::size_t> decoded;
    auto counting = router->networkVideoOutputsPublisher().sink(
        [&](const std::optional<AVServerRouter::NetworkVideoOutput>& output) {
            if (output) ++decoded[output->deviceID];  // the main executor: this thread
        });
    // The second link of phone-1 is link 13.
    std::map<std::int64_t, std::shared_ptr<HEVCDecoder>> decoders;
    for (std::size_t round = 1; round <= 2; ++round) {
        for (std::int64_t link = 1; link <= links; ++link) sendPhoneStream(link, phone(link));
        sendPhoneStream(links + 1, phone(1));
        // Each round's newest picture of each link comes out at least (older
        // ones may give way to it while the main executor waits).
        ASSERT_TRUE(until([&] {
            for (std::int64_t link = 2; link <= links; ++link)
                if (decoded[phone(link)] < round) return false;
            return decoded[phone(1)] >= 2 * round;
        })) << "round "
            << round;
        const auto ids = router->decoderConnectionIDs();
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(links + 1));
        for (const auto id : ids) {
            const auto decoder = router->decoder(id, phone(id == links + 1 ? 1 : id));
            if (round == 1) decoders[id] = decoder;
            EXPECT_EQ(decoder, decoders[id]) << "link " << id << " got a new decoder";
        }
        EXPECT_EQ(router->captureSessionDebugInfo().size(), static_cast<std::size_t>(links));
    }
    const auto managers = router->captureSessionDebugInfo();

    // Link 3 and the first of phone-1's two links go.
    auto phones = connectedPhones.get();
    phones.erase(3);
    phones.erase(1);
    connectedPhones.set(phones);
    const auto ids = router->decoderConnectionIDs();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), 0);
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(links - 1));
    auto left = router->captureSessionDebugInfo();
    EXPECT_FALSE(left.count("phone-3"));
    ASSERT_TRUE(left.count("phone-1")) << "phone-1 is still linked";
    EXPECT_EQ(left["phone-1"], managers.at("phone-1"));

    // A late message of a link that went, and one of a link never registered.
    for (const auto& [link, device] :
         std::vector<std::pair<std::int64_t, std::string>>{{3, "phone-3"}, {99, "phone-99"}}) {
        SCOPED_TRACE(link);
        for (const auto& unit : test::routerPhoneStream())
            messages.set(IdentifiableNetworkMessage{link, device, SorvenMessage(RawHEVCData(0, unit))});
        main.runPending();
        EXPECT_EQ(router->decoder(link, device), nullptr);
        EXPECT_EQ(router->visionManager(device), nullptr);
    }
    EXPECT_EQ(router->decoderConnectionIDs().size(), static_cast<std::size_t>(links - 1));
    EXPECT_EQ(router->captureSessionDebugInfo().size(), static_cast<std::size_t>(links - 1));
}

// A link whose video never gives a picture is named once in the log, and
// only once its video has gone undecoded for the whole delay.
TEST_F(RouterPhoneRoadTest, ALinkWhoseVideoNeverDecodesIsToldOnceInTheLog) {
    start({test::routerPhoneScene("phone-1")});
    test::Recorder<std::string> warnings;
    auto log = Log::logs().sink([add = warnings.adder()](const Log::Entry& entry) {
        if (entry.level == Log::Level::warning && entry.message.find("phone link") != std::string::npos)
            add(entry.message);
    });
    const auto junk = [&] {
        sendUnit(2, "junk\n2", ByteBuffer::copy(std::vector<std::uint8_t>{0x28, 0x01, 0xde, 0xad, 0xbe, 0xef}));
        sendUnit(2, "junk\n2", ByteBuffer::copy(std::vector<std::uint8_t>{0x02, 0x01, 0xba, 0xd0, 0xba, 0xd0}));
    };

    sendPhoneStream(1, "phone-1");
    junk();
    ASSERT_TRUE(until([&] { return router->networkVideoOutputs().has_value(); }));
    main.advance(AVServerRouter::undecodedVideoWarningDelay - 1ms);
    junk();
    sendPhoneStream(1, "phone-1");
    EXPECT_EQ(warnings.size(), 0u) << "too early";

    main.advance(1ms);
    for (int i = 0; i < 5; ++i) junk();
    sendPhoneStream(1, "phone-1");
    main.advance(AVServerRouter::undecodedVideoWarningDelay);
    junk();
    sendPhoneStream(1, "phone-1");
    ASSERT_EQ(warnings.size(), 1u);
    const auto warning = warnings.values().front();
    EXPECT_NE(warning.find("phone link 2 "), std::string::npos) << warning;
    EXPECT_NE(warning.find("junk?2"), std::string::npos) << "the device id on one line: " << warning;
}

}  // namespace
}  // namespace sorven
