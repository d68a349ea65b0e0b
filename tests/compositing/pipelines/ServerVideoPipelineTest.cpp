// The scene compositor on the real GL device (llvmpipe in CI): scenes
// applied, frames composed, repeated, dropped and failed, the idle tick on a
// virtual clock, and overlays masked by the person mask.
#include "kit/compositing/pipelines/ServerVideoPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "../CompositingTestSupport.h"
#include "PipelineTestSupport.h"
#include "kit/core/Log.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven {
namespace {

using test::RGBA;
const Quad wholeOutput{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

std::shared_ptr<Scene> cameraScene(Theme theme = Theme::neutral) {
    auto scene = Scene::make("Camera");
    scene->setTheme(theme);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::noCamera())));
    return scene;
}

class ServerVideoPipelineTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_GPU();
        test::configureConstantsForTests();
    }

    std::shared_ptr<ServerVideoPipeline> make(bool realtime, Size<std::int64_t> size = {320, 180}) {
        ServerVideoPipeline::Environment environment;
        environment.watermarkOn = [this] { return watermarkOn.load(); };
        // The GL road's own behaviour (frames on the GPU, drops, read-back
        // failures); the CPU road of plain frames has its own tests.
        environment.compositorChoice = CompositorChoice::decide(std::nullopt, false);
        auto pipeline = ServerVideoPipeline::make(
            realtime, ticks, test::compositorServices(ticks.clock(), OverlayPlaneCache::shared()), environment);
        pipeline->setOutputSize(size);
        return pipeline;
    }

    // Runs `body` on the compositing queue and waits for it.
    template <class F>
    auto onPipelineQueue(F body) {
        return VideoPipeline::pipelineQueue().sync(body);
    }

    std::optional<SampleBuffer> compose(ServerVideoPipeline& pipeline, std::optional<SampleBuffer> input) {
        test::FrameWait wait;
        pipeline.render(std::move(input), wait.completion());
        return wait.get();
    }

    VirtualExecutor ticks;
    std::atomic<bool> watermarkOn{false};
};

TEST_F(ServerVideoPipelineTest, AppliesOverlaysImagesThenTextsThenTheWatermark) {
    auto scene = cameraScene();
    auto text1 = std::make_shared<OverlayText>();
    auto image = test::imageOverlay(wholeOutput, {255, 0, 0, 255}, false);
    auto text2 = std::make_shared<OverlayText>();
    scene->setOverlays({text1, image, text2, std::make_shared<OverlayCamera>()});
    scene->setTitle("Studio");

    for (const bool on : {false, true}) {
        watermarkOn = on;
        auto pipeline = make(true);
        pipeline->setCaptureScopePostfix("Live");
        pipeline->updateWithScene(scene);
        const auto overlays = onPipelineQueue([&] { return pipeline->overlays(); });
        ASSERT_EQ(overlays.size(), on ? 4u : 3u);
        EXPECT_EQ(std::get<std::shared_ptr<OverlayImage>>(overlays[0]), image);
        EXPECT_EQ(std::get<std::shared_ptr<OverlayText>>(overlays[1]), text1);
        EXPECT_EQ(std::get<std::shared_ptr<OverlayText>>(overlays[2]), text2);
        if (on) {
            const auto& file = std::get<std::filesystem::path>(overlays[3]);
            EXPECT_EQ(file.filename(), "Overlay-Sorven-Watermark.png");
            EXPECT_TRUE(std::filesystem::is_regular_file(file));
        }
        EXPECT_EQ(onPipelineQueue([&] { return pipeline->captureScope().label(); }), "Studio Live");
    }
}

TEST_F(ServerVideoPipelineTest, BaseLayersDecideFiltersFramingAndTheTick) {
    struct Case {
        const char* name;
        std::optional<Scene::Layer> layer;
        bool filters;
        bool framing;
        bool tick;
    };
    const std::vector<Case> cases{
        {"camera layer", Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::noCamera())), true, true, false},
        {"camera layer without camera", Scene::Layer::camera(std::make_shared<OverlayCamera>()), false, false, false},
        {"screen layer",
         Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(1))), false, false,
         false},
        {"no base layer", std::nullopt, false, false, true},
    };
    for (const auto& c : cases) {
        auto scene = Scene::make(c.name);
        scene->setTheme(Theme::berlin);
        scene->setAutoFraming(true);
        scene->setBaseLayer(c.layer);
        auto pipeline = make(true);
        // A crop left from an earlier scene: layers without camera reset it at once.
        onPipelineQueue([&] { pipeline->autoFramer().currentFrame = Rect::make(0.1, 0.1, 0.5, 0.5); });
        pipeline->updateWithScene(scene);
        onPipelineQueue([&] {
            EXPECT_EQ(!pipeline->filters().empty(), c.filters) << c.name;
            EXPECT_EQ(pipeline->autoFramer().isEnabled, c.framing) << c.name;
            EXPECT_EQ(pipeline->hasIdleTick(), c.tick) << c.name;
            if (!c.framing) {
                EXPECT_EQ(pipeline->autoFramer().targetFrame, Rect::make(0, 0, 1, 1)) << c.name;
                EXPECT_EQ(pipeline->autoFramer().settings.speed, AutoFrameSettings::Speed::fast) << c.name;
            }
            if (!c.filters) {
                EXPECT_EQ(pipeline->autoFramer().currentFrame, Rect::make(0, 0, 1, 1)) << c.name;
            }
        });
    }
}

TEST_F(ServerVideoPipelineTest, ARealtimeThirdFrameIsDroppedANonRealtimeOneRendered) {
    auto picture = test::solidPicture(320, 180, {0, 0, 255, 255});
    ASSERT_TRUE(picture);
    for (const bool realtime : {true, false}) {
        auto pipeline = make(realtime);
        const auto scene = cameraScene();
        pipeline->updateWithScene(scene);
        // Hold the queue so all three requests are queued before any frame
        // can give its count back.
        std::promise<void> release;
        VideoPipeline::pipelineQueue().post([held = release.get_future().share()] { held.wait(); });
        std::vector<test::FrameWait> waits(3);
        for (int i = 0; i < 3; ++i) {
            pipeline->render(test::sample(*picture, i / 30.0), waits[i].completion());
            // A scene asked in between keeps its order, so a realtime request
            // is not replaced by the next.
            pipeline->updateWithScene(scene);
        }
        release.set_value();

        const auto first = waits[0].get();
        const auto second = waits[1].get();
        const auto third = waits[2].get();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(third.has_value(), !realtime) << (realtime ? "realtime" : "non-realtime");
        test::drainGpu();
        onPipelineQueue([] {});
        EXPECT_EQ(pipeline->numberOfFramesInFlight.value(), 0u);

        // The composed pictures are what the recording encoder takes.
        HEVCEncoder encoder({320, 180}, 1'000'000, 30, 30);
        std::atomic<int> units{0};
        auto watch = encoder.elementaryStream().sink([&](const ByteBuffer& unit) {
            if (!unit.empty()) ++units;
        });
        for (const auto& frame : {first, second}) encoder.encode(*frame->imageBuffer());
        // Both frames out before the encoder goes (x265 keeps what is still inside).
        EXPECT_TRUE(test::eventually([&] { return units.load() == 2; }, std::chrono::seconds(60)));
    }
}

// However far the queue falls behind, a realtime compositor holds at most
// one of its source's pictures waiting: the newest. Work asked of it in
// between keeps its order.
TEST_F(ServerVideoPipelineTest, ARealtimeCompositorKeepsOnlyItsNewestWaitingInput) {
    auto picture = test::solidPicture(320, 180, {0, 0, 255, 255});
    ASSERT_TRUE(picture);
    auto pipeline = make(true);
    pipeline->updateWithScene(cameraScene());
    const auto hold = [] {
        auto release = std::make_shared<std::promise<void>>();
        VideoPipeline::pipelineQueue().post([held = release->get_future().share()] { held.wait(); });
        return release;
    };

    auto release = hold();
    std::vector<test::FrameWait> waits(5);
    for (int i = 0; i < 5; ++i) pipeline->render(test::sample(*picture, i / 30.0), waits[i].completion());
    release->set_value();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(waits[i].get()) << "replaced input " << i << " was composed";
    const auto newest = waits[4].get();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->presentationTimeStamp(), MediaTime::fromSeconds(4 / 30.0, 600));
    test::drainGpu();
    onPipelineQueue([] {});

    // A scene applied between two pictures: each is composed, in order, the
    // second with the new scene's overlay.
    auto red = cameraScene();
    red->setOverlays({test::imageOverlay(wholeOutput, {255, 0, 0, 255}, false)});
    release = hold();
    test::FrameWait before, after;
    pipeline->render(test::sample(*picture, 10 / 30.0), before.completion());
    pipeline->updateWithScene(red);
    pipeline->render(test::sample(*picture, 11 / 30.0), after.completion());
    release->set_value();
    const auto first = before.get();
    const auto second = after.get();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->presentationTimeStamp(), MediaTime::fromSeconds(11 / 30.0, 600));
    const auto blue = test::pixelAt(*first, 160, 90);
    const auto redder = test::pixelAt(*second, 160, 90);
    EXPECT_TRUE(blue[2] > 180 && blue[0] < 90) << "the picture before the scene change has an overlay";
    EXPECT_TRUE(redder[0] > 180 && redder[2] < 90) << "the picture after the scene change has no overlay";
    test::drainGpu();
    onPipelineQueue([] {});

    // A scene asked for before a picture and applied while it waits (the
    // queue busy setting many scenes up): the next picture still replaces
    // it, or each such scene would keep an old picture's buffer.
    release = hold();
    pipeline->updateWithScene(cameraScene());
    std::promise<void> applied;
    VideoPipeline::pipelineQueue().post([&applied] { applied.set_value(); });
    auto releaseAfterApplying = hold();
    test::FrameWait older, newer;
    pipeline->render(test::sample(*picture, 20 / 30.0), older.completion());
    release->set_value();
    applied.get_future().wait();
    pipeline->render(test::sample(*picture, 21 / 30.0), newer.completion());
    releaseAfterApplying->set_value();
    EXPECT_FALSE(older.get()) << "a picture waiting while its scene was applied was not replaced";
    ASSERT_TRUE(newer.get());
    test::drainGpu();
    onPipelineQueue([] {});
}

TEST_F(ServerVideoPipelineTest, WithoutInputTheLastPictureIsRepeatedWithoutGpuWork) {
    auto picture = test::solidPicture(320, 180, {0, 255, 0, 255});
    ASSERT_TRUE(picture);
    auto pipeline = make(true);
    pipeline->updateWithScene(cameraScene());
    const auto composed = compose(*pipeline, test::sample(*picture, 2.0));
    ASSERT_TRUE(composed);
    EXPECT_NE(composed->imageBuffer()->baseAddress(0), picture->baseAddress(0));

    const auto repeated = compose(*pipeline, std::nullopt);
    ASSERT_TRUE(repeated);
    // The same pooled buffer, re-timed: nothing was drawn.
    EXPECT_EQ(repeated->imageBuffer()->baseAddress(0), composed->imageBuffer()->baseAddress(0));
    EXPECT_EQ(repeated->presentationTimeStamp(), MediaTime::fromSeconds(2.0, 600) + MediaTime::make(1, 30));
    EXPECT_EQ(repeated->duration(), MediaTime::make(1, 30));
    EXPECT_FALSE(repeated->decodeTimeStamp().isValid());
    EXPECT_EQ(pipeline->renderedSampleBuffer.get()->presentationTimeStamp(), repeated->presentationTimeStamp());
    EXPECT_EQ(pipeline->numberOfFramesInFlight.value(), 0u);
}

TEST_F(ServerVideoPipelineTest, WithoutValidTimingEachCallComposesAfresh) {
    watermarkOn = true;
    auto scene = Scene::make("Empty");  // no base layer
    auto pipeline = make(false);
    pipeline->updateWithScene(scene);
    const auto first = compose(*pipeline, std::nullopt);
    const auto second = compose(*pipeline, std::nullopt);
    ASSERT_TRUE(first && second);
    for (const auto* picture : {&*first, &*second}) EXPECT_FALSE(picture->presentationTimeStamp().isValid());
    EXPECT_NE(first->imageBuffer()->baseAddress(0), second->imageBuffer()->baseAddress(0));
}

TEST_F(ServerVideoPipelineTest, TheIdleTickComposes30FramesASecondUntilACameraSceneComes) {
    auto pipeline = make(false, {64, 36});
    std::atomic<int> pictures{0};
    auto watch = pipeline->renderedSampleBuffer.publisher().sink([&](const std::optional<SampleBuffer>& value) {
        if (value) ++pictures;
    });
    pipeline->updateWithScene(Scene::make("Empty"));
    onPipelineQueue([] {});
    ticks.advance(std::chrono::seconds(1));
    EXPECT_TRUE(test::eventually([&] { return pictures.load() >= 30; }, std::chrono::seconds(120)));
    onPipelineQueue([] {});
    test::drainGpu();
    EXPECT_EQ(pictures.load(), 30);

    pipeline->updateWithScene(cameraScene());
    onPipelineQueue([] {});
    EXPECT_FALSE(onPipelineQueue([&] { return pipeline->hasIdleTick(); }));
    ticks.advance(std::chrono::seconds(1));
    onPipelineQueue([] {});
    test::drainGpu();
    EXPECT_EQ(pictures.load(), 30);
}

TEST_F(ServerVideoPipelineTest, AStaleMaskLeavesMaskedOverlaysUnmasked) {
    auto picture = test::solidPicture(320, 180, {0, 0, 255, 255});
    auto person = test::mask(320, 180, true);
    ASSERT_TRUE(picture && person);
    auto scene = cameraScene();
    scene->setOverlays({test::imageOverlay(wholeOutput, {255, 0, 0, 255}, true)});
    auto pipeline = make(false);
    pipeline->updateWithScene(scene);

    pipeline->personSegmentationMaskQueue.enqueue(*person);
    const auto masked = compose(*pipeline, test::sample(*picture, 0));
    ticks.advance(std::chrono::milliseconds(150));  // exactly as old as the limit: expired
    const auto unmasked = compose(*pipeline, test::sample(*picture, 1 / 30.0));
    ASSERT_TRUE(masked && unmasked);
    const RGBA behind = test::pixelAt(*masked, 160, 90);
    const RGBA front = test::pixelAt(*unmasked, 160, 90);
    EXPECT_LT(behind[0], 40) << "the person hides the overlay";
    EXPECT_GT(behind[2], 200);
    EXPECT_GT(front[0], 200) << "no mask: the overlay is in front";
    EXPECT_LT(front[2], 40);
}

TEST_F(ServerVideoPipelineTest, FailuresCallBackWithNoneAndGiveTheFrameBack) {
    std::vector<std::string> errors;
    auto watch = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });
    auto picture = test::solidPicture(320, 180, {0, 0, 255, 255});
    ASSERT_TRUE(picture);
    auto pipeline = make(true, {gpu::Texture::maxDimension + 1, 16});
    pipeline->updateWithScene(cameraScene());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(compose(*pipeline, test::sample(*picture, i)));
    EXPECT_EQ(pipeline->numberOfFramesInFlight.value(), 0u);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "No frameBufferTexture"), errors.end());

    // A working size afterwards composes: nothing was left counted.
    pipeline->setOutputSize({320, 180});
    EXPECT_TRUE(compose(*pipeline, test::sample(*picture, 4)));
}

// A command buffer of the shared device whose completion waits for the
// test: the GPU thread stays in it, as it stays in a first frame while a
// cold device compiles its shaders.
class HeldCommandBuffer final : public gpu::CommandBuffer {
public:
    HeldCommandBuffer(std::shared_ptr<gpu::CommandBuffer> buffer, std::shared_future<void> release)
        : buffer_(std::move(buffer)), release_(std::move(release)) {}
    void setLabel(std::string label) override { buffer_->setLabel(std::move(label)); }
    std::string label() const override { return buffer_->label(); }
    std::unique_ptr<gpu::RenderCommandEncoder> makeRenderCommandEncoder(
        const gpu::RenderPassDescriptor& pass) override {
        return buffer_->makeRenderCommandEncoder(pass);
    }
    std::unique_ptr<gpu::ComputeCommandEncoder> makeComputeCommandEncoder() override {
        return buffer_->makeComputeCommandEncoder();
    }
    std::unique_ptr<gpu::BlitCommandEncoder> makeBlitCommandEncoder() override {
        return buffer_->makeBlitCommandEncoder();
    }
    void addCompletedHandler(CompletedHandler handler) override {
        buffer_->addCompletedHandler([release = release_, handler = std::move(handler)](gpu::CommandBuffer& done) {
            release.wait();
            handler(done);
        });
    }
    void commit() override { buffer_->commit(); }
    Status status() const override { return buffer_->status(); }
    std::string error() const override { return buffer_->error(); }
    void waitUntilCompleted() override { buffer_->waitUntilCompleted(); }

private:
    std::shared_ptr<gpu::CommandBuffer> buffer_;
    std::shared_future<void> release_;
};

// Plain frames blended on the CPU go out at once, while a frame on the GL
// road may finish long after (a first one waits for a cold device): its
// older picture must never follow theirs into the program, where a camera
// client would take it as the newest (the scene's picture before its phone
// came, whose dark invitation a client shows as black).
TEST_F(ServerVideoPipelineTest, AGlFrameFinishingAfterALaterCpuFrameNeverTakesItsPlace) {
    auto green = test::solidPicture(320, 180, {0, 255, 0, 255});
    ASSERT_TRUE(green);
    std::promise<void> release;
    ServerVideoPipeline::Environment environment;
    environment.watermarkOn = [] { return false; };
    environment.compositorChoice = CompositorChoice::decide(std::nullopt, true);
    environment.makeCommandBuffer = [released = release.get_future().share()]() -> std::shared_ptr<gpu::CommandBuffer> {
        auto queue = SharedGpu::commandQueue();
        if (!queue) return nullptr;
        return std::make_shared<HeldCommandBuffer>(queue->makeCommandBuffer(), released);
    };
    auto pipeline = ServerVideoPipeline::make(
        true, ticks, test::compositorServices(ticks.clock(), OverlayPlaneCache::shared()), environment);
    pipeline->setOutputSize({320, 180});
    pipeline->updateWithScene(cameraScene());
    std::mutex mutex;
    std::vector<MediaTime> published;
    auto watch = pipeline->renderedSampleBuffer.publisher().sink([&](const std::optional<SampleBuffer>& picture) {
        std::lock_guard lock(mutex);
        if (picture) published.push_back(picture->presentationTimeStamp());
    });

    test::FrameWait glFrame, cpuFrame;
    // Nothing kept yet: the overlays on black, on the GL road.
    pipeline->render(std::nullopt, glFrame.completion());
    pipeline->render(test::sample(*green, 1.0), cpuFrame.completion());
    const auto newer = cpuFrame.get();
    ASSERT_TRUE(newer);
    EXPECT_FALSE(glFrame.ready()) << "the GL frame was not held";
    release.set_value();
    EXPECT_TRUE(glFrame.get()) << "whoever asked for the GL frame still gets its picture";
    test::drainGpu();
    onPipelineQueue([] {});

    ASSERT_TRUE(pipeline->renderedSampleBuffer.get());
    EXPECT_EQ(pipeline->renderedSampleBuffer.get()->presentationTimeStamp(), newer->presentationTimeStamp());
    std::lock_guard lock(mutex);
    EXPECT_EQ(published, std::vector<MediaTime>{newer->presentationTimeStamp()})
        << "an older picture went out after it";
}

// Making a compositor, as the engine does before the first window, asks
// nothing of the GPU: the device starts with the first frame, on the
// compositing queue. (No fixture: it would start the device first.)
TEST(ServerVideoPipelineStart, TheGpuDeviceStartsWithTheFirstFrameNotWithTheCompositor) {
    test::configureConstantsForTests();
    VirtualExecutor ticks;
    ServerVideoPipeline::Environment environment;
    environment.watermarkOn = [] { return false; };
    auto pipeline = ServerVideoPipeline::make(
        false, ticks, test::compositorServices(ticks.clock(), OverlayPlaneCache::shared()), environment);
    pipeline->setOutputSize({64, 36});
    pipeline->updateWithScene(Scene::make("Empty"));
    VideoPipeline::pipelineQueue().sync([] {});
    EXPECT_FALSE(SharedGpu::deviceStarted());

    test::FrameWait wait;
    pipeline->render(std::nullopt, wait.completion());
    const auto picture = wait.get();
    EXPECT_TRUE(SharedGpu::deviceStarted());
    EXPECT_EQ(picture.has_value(), SharedGpu::device() != nullptr);
    test::drainGpu();
}

}  // namespace
}  // namespace sorven
