// The scenes' compositors: the program picture after a scene switch, which
// compositor's pictures reach the scene pictures and the program picture in
// each mode, the preview size of the skimming compositors, and what goes
// when a scene leaves the project.
#include "RouterFixture.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

class RouterScenesTest : public test::RouterFixture {
protected:
    std::optional<SampleBuffer> recordedPicture() {
        return SampleBuffer::wrap(
            test::routerSolidPicture(64, 36, {0, 0, 255, 255}),
            SampleTimingInfo{MediaTime::make(1, 30), MediaTime::make(1, 30), MediaTime::invalidTime()});
    }
};

// The new scene's source is silent: the program picture changes to it
// within 66 ms of the switch, composed without input; an empty value of
// the new scene's compositor (re-applying the scene publishes one) does not
// end the wait.
TEST_F(RouterScenesTest, ASwitchToASilentSceneGivesItsProgramPictureWithin66Milliseconds) {
    for (const bool reapplied : {false, true}) {
        SCOPED_TRACE(reapplied ? "scene re-applied after the switch" : "plain switch");
        auto blue = test::routerPhoneScene("phone-1", "Blue");
        blue->setOverlays({test::routerColourOverlay({0, 0, 255, 255})});
        auto red = test::routerLocalCameraScene("cam-silent", "Red");
        red->setOverlays({test::routerColourOverlay({255, 0, 0, 255})});
        start({blue, red});
        main.advance(100ms);
        ASSERT_TRUE(until([&] { return router->currentRenderedSampleBuffer().has_value(); }));
        ASSERT_FALSE(test::routerIsReddish(*router->currentRenderedSampleBuffer()));

        project->setCurrentScene(red);
        main.runPending();
        if (reapplied) {
            test::Recorder<bool> empties;
            const auto live = router->pipelines(red).livePipeline;
            auto subscription = live->renderedSampleBuffer.publisher().sink(
                [&](const std::optional<SampleBuffer>& picture) { empties.add(!picture.has_value()); });
            router->sceneUpdated(red);
            VideoPipeline::pipelineQueue().sync([] {});
            // The stream replays nothing: what it got is the re-application's.
            EXPECT_GE(empties.count([](bool empty) { return empty; }), 1u);
            EXPECT_FALSE(live->renderedSampleBuffer.get());
        }
        main.advance(60ms);
        test::routerDrainGpu();
        main.runPending();
        EXPECT_FALSE(test::routerIsReddish(*router->currentRenderedSampleBuffer())) << "before 66 ms";
        main.advance(6ms);
        EXPECT_TRUE(until([&] { return test::routerIsReddish(*router->currentRenderedSampleBuffer()); }));
        stop();
    }
}

// A scene whose camera layer waits for its camera gets no pictures from a
// source: an edit of it (here its only layer's colour) still reaches the
// program picture.
TEST_F(RouterScenesTest, AnEditOfASceneWaitingForItsCameraReachesTheProgram) {
    auto scene = Scene::make("Waiting");
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>()));
    scene->setOverlays({test::routerColourOverlay({255, 0, 0, 255})});
    start({scene});
    main.advance(100ms);
    ASSERT_TRUE(until([&] {
        const auto program = router->currentRenderedSampleBuffer();
        return program && test::routerIsReddish(*program);
    }));

    scene->setOverlays({test::routerColourOverlay({0, 0, 255, 255})});
    router->sceneUpdated(scene);
    EXPECT_TRUE(until([&] {
        const auto program = router->currentRenderedSampleBuffer();
        return program && !test::routerIsReddish(*program);
    })) << "the program kept the scene's old content";
    stop();
}

TEST_F(RouterScenesTest, ReplayingRoutesScrubbedPicturesOnly) {
    auto scene = test::routerPhoneScene("phone-1");
    start({scene});
    test::Recorder<std::optional<SampleBuffer>> program;
    test::Recorder<UuidBytes> scenePictures;
    auto sceneWatch = router->sceneVideoOutputsPublisher().sink(
        [add = scenePictures.adder()](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
            if (output) add(output->sceneID);
        });
    const auto scrubbing = router->pipelines(scene).scrubbingPipeline;

    // Live: a scrubbed picture is drawn by the scrubbing compositor but
    // reaches neither the scene pictures nor the program picture.
    timeline->scrub(SceneSample{scene->id(), recordedPicture()});
    ASSERT_TRUE(until([&] { return scrubbing->renderedSampleBuffer.get().has_value(); }));
    test::routerDrainGpu();
    EXPECT_EQ(scenePictures.size(), 0u);
    EXPECT_FALSE(router->currentRenderedSampleBuffer());

    // Replaying: phone pictures are not drawn; scrubbed ones are the program.
    timeline->setState(TimelineState::replaying);
    auto subscription = router->currentRenderedSampleBufferPublisher().sink(program.adder());
    sendPhoneStream(1, "phone-1");
    ASSERT_TRUE(until([&] { return router->networkVideoOutputs().has_value(); }));
    timeline->scrub(SceneSample{scene->id(), recordedPicture()});
    ASSERT_TRUE(until([&] { return program.size() >= 1; }));
    test::routerDrainGpu();
    for (const auto& picture : program.values()) {
        if (!picture) continue;
        EXPECT_TRUE(scrubbing->renderedSampleBuffer.get());
        EXPECT_EQ(test::routerMiddlePixel(*picture), test::routerMiddlePixel(*scrubbing->renderedSampleBuffer.get()));
    }
    EXPECT_EQ(router->snapshot(scene)->imageBuffer()->width(), test::routerTestOutputSize.width);
    EXPECT_FALSE(router->pipelines(scene).livePipeline->renderedSampleBuffer.get());
}

TEST_F(RouterScenesTest, WhileSkimmingScenePicturesComeFromTheSkimmingCompositorsAtPreviewSize) {
    auto scene = test::routerPhoneScene("phone-1");
    auto other = test::routerPhoneScene("phone-2");
    start({scene, other});
    router->setScenePreviewSize({160, 90});
    const auto made = router->pipelines(other);
    EXPECT_EQ(made.skimmingPipeline->outputSize(), (Size<std::int64_t>{160, 90}));
    EXPECT_EQ(made.livePipeline->outputSize(), test::routerTestOutputSize);

    timeline->setSkimming(true);
    test::Recorder<std::int64_t> widths;
    auto subscription =
        router->sceneVideoOutputsPublisher().sink([&](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
            if (output) widths.add(output->sampleBuffer.imageBuffer()->width());
        });
    sendPhoneStream(1, "phone-1");
    timeline->skim(SceneSample{other->id(), recordedPicture()});
    // The live compositor still gives the program picture.
    ASSERT_TRUE(until([&] { return router->currentRenderedSampleBuffer().has_value() && widths.size() > 0; }));
    VideoPipeline::pipelineQueue().sync([] {});
    test::routerDrainGpu();
    main.runPending();
    EXPECT_EQ(router->currentRenderedSampleBuffer()->imageBuffer()->width(), test::routerTestOutputSize.width);
    for (auto width : widths.values()) EXPECT_EQ(width, 160);
}

// The scene tiles read each scene's last picture from the scene itself: the
// one the router published last for that scene, and none for a scene it
// has published nothing for.
TEST_F(RouterScenesTest, EachSceneKeepsTheLastPictureRoutedForIt) {
    auto shown = test::routerPhoneScene("phone-1");
    auto silent = test::routerPhoneScene("phone-2");
    start({shown, silent});
    std::mutex mutex;
    std::optional<SampleBuffer> published;
    auto subscription =
        router->sceneVideoOutputsPublisher().sink([&](const std::optional<AVServerRouter::SceneVideoOutput>& output) {
            std::lock_guard lock(mutex);
            if (output && output->sceneID == shown->id()) published = output->sampleBuffer;
        });
    sendPhoneStream(1, "phone-1");
    ASSERT_TRUE(until([&] { return shown->lastSampleBuffer().has_value(); }));
    VideoPipeline::pipelineQueue().sync([] {});
    test::routerDrainGpu();
    main.runPending();
    {
        std::lock_guard lock(mutex);
        ASSERT_TRUE(published);
        EXPECT_TRUE(shown->lastSampleBuffer()->imageBuffer()->sharesPixelsWith(*published->imageBuffer()));
    }
    EXPECT_FALSE(silent->lastSampleBuffer());
    EXPECT_FALSE(shown->copy()->lastSampleBuffer());
}

TEST_F(RouterScenesTest, DeletingASceneDropsItsCompositorsAndVisionManagersOnly) {
    auto kept = test::routerPhoneScene("phone-1", "Kept");
    auto deleted = test::routerLocalCameraScene("cam-1", "Deleted");
    start({kept, deleted});
    router->sceneUpdated(deleted);
    ASSERT_TRUE(router->hasPipelines(deleted->id()));
    ASSERT_TRUE(router->hasSceneVisionManagers(deleted->id()));
    std::weak_ptr<ServerVideoPipeline> deletedLive = router->pipelines(deleted).livePipeline;
    EXPECT_EQ(router->pipelineSubscriptionCount(deleted->id()), 3u);

    project->setScenes({kept});
    main.runPending();
    EXPECT_FALSE(router->hasPipelines(deleted->id()));
    EXPECT_FALSE(router->hasSceneVisionManagers(deleted->id()));
    EXPECT_TRUE(router->hasPipelines(kept->id()));
    EXPECT_TRUE(router->hasSceneVisionManagers(kept->id()));
    EXPECT_TRUE(until([&] { return deletedLive.expired(); })) << "nothing else holds the compositor";

    // A recorded picture for the deleted scene is analysed and otherwise dropped.
    timeline->scrub(SceneSample{deleted->id(), recordedPicture()});
    EXPECT_FALSE(router->hasPipelines(deleted->id()));
}

TEST_F(RouterScenesTest, HidingOverlaysTakesOutThatKindOnlyUntilTheSceneIsApplied) {
    auto scene = test::routerPhoneScene("phone-1");
    auto image = test::routerColourOverlay({255, 0, 0, 255});
    auto text = std::make_shared<OverlayText>();
    scene->setOverlays({image, text});
    start({scene});
    const auto made = router->pipelines(scene);
    ASSERT_TRUE(until([&] { return made.skimmingPipeline->overlays().size() == 2; }));

    router->hideImageOverlay(scene);
    for (const auto& pipeline : {made.livePipeline, made.scrubbingPipeline, made.skimmingPipeline}) {
        const auto left = pipeline->overlays();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(std::get<std::shared_ptr<OverlayText>>(left.front()), text);
    }
    // Applying the scene again brings the image back; then the text goes.
    router->sceneUpdated(scene);
    ASSERT_TRUE(until([&] { return made.skimmingPipeline->overlays().size() == 2; }));
    router->hideTextOverlay(scene);
    const auto left = made.livePipeline->overlays();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(std::get<std::shared_ptr<OverlayImage>>(left.front()), image);
}

}  // namespace
}  // namespace sorven
