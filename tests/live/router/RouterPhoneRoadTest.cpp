// The router's sources: phone video decoded per link and routed on the main
// executor to the scenes that show that phone, local pictures routed to the
// scenes that show that local source, both only while live or recording,
// and what a phone that went away leaves behind.
#include <algorithm>

#include "RouterFixture.h"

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
    sendPhoneStream(2, "display_1");
    ASSERT_TRUE(until([&] { return router->networkVideoOutputs()->deviceID == "display_1"; }));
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

TEST_F(RouterPhoneRoadTest, APhoneThatGoesAwayLeavesNoDecoderOrVisionManagerAndTheirNumberIsBounded) {
    start({}, AVServerRouter::Limits{2, 2});
    connectedPhones.set({{1, "phone-1"}, {2, "phone-2"}});
    router->decoder(1, "phone-1");
    router->decoder(2, "phone-2");
    router->visionManager("phone-1");
    router->visionManager("phone-2");

    connectedPhones.set({{2, "phone-2"}});
    EXPECT_EQ(router->decoderConnectionIDs(), (std::vector<std::int64_t>{2}));
    auto managers = router->captureSessionDebugInfo();
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers.begin()->first, "phone-2");

    // Beyond the bound the least recently used goes.
    router->decoder(3, "phone-3");
    router->decoder(2, "phone-2");
    router->decoder(4, "phone-4");
    EXPECT_EQ(router->decoderConnectionIDs(), (std::vector<std::int64_t>{2, 4}));
    router->visionManager("phone-3");
    router->visionManager("phone-2");
    router->visionManager("phone-4");
    managers = router->captureSessionDebugInfo();
    EXPECT_EQ(managers.size(), 2u);
    EXPECT_TRUE(managers.count("phone-2") && managers.count("phone-4"));
}

}  // namespace
}  // namespace sorven
