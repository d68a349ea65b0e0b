// A video router on a virtual main executor with real parts: compositors on
// the GL device (small outputs, so a loaded machine keeps up), the HEVC
// decoder and encoder. The capture-session manager's streams, the server
// manager's streams and what the router sends are plain values the test
// sets and reads. Phone video is a short real HEVC stream, encoded once per
// process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/compositing/textures/OverlayPlaneCache.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/media/Image.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/messages/ClientVideoPipelineSettings.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayScreen.h"
#include "support/Recorder.h"
#include "support/TestSupport.h"

namespace sorven::test {

inline constexpr Size<std::int64_t> routerTestOutputSize{320, 180};
inline const Quad routerWholeOutput{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

// A solid '420f' picture.
inline PixelBuffer routerSolidPicture(int width, int height, std::array<std::uint8_t, 4> rgba) {
    auto image = Image::create(width, height);
    EXPECT_TRUE(image);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < width; ++x, p += 4) std::copy(rgba.begin(), rgba.end(), p);
    }
    auto picture = image->render(PixelFormat::nv12FullRange);
    EXPECT_TRUE(picture);
    return *picture;
}

// Red, green, blue, alpha at the middle of a composed picture.
inline std::array<std::uint8_t, 4> routerMiddlePixel(const SampleBuffer& picture) {
    auto image = Image::from(*picture.imageBuffer());
    if (!image) return {0, 0, 0, 0};
    return image->pixel(image->width() / 2, image->height() / 2);
}

inline bool routerIsReddish(const SampleBuffer& picture) {
    const auto p = routerMiddlePixel(picture);
    return p[0] > 180 && p[1] < 90 && p[2] < 90;
}

// A whole-output image overlay of one colour.
inline std::shared_ptr<OverlayImage> routerColourOverlay(std::array<std::uint8_t, 4> rgba) {
    OverlayImage::Content content;
    // The texture cache keys on the content: each colour its own name.
    content.imageName = "solid-" + std::to_string(rgba[0]) + "-" + std::to_string(rgba[1]) + "-" +
                        std::to_string(rgba[2]) + "-" + std::to_string(rgba[3]) + ".png";
    content.position = routerWholeOutput;
    content.opacity = 1.0;
    auto overlay = std::make_shared<OverlayImage>(makeUuidBytes(), content);
    auto image = Image::create(16, 16);
    for (int y = 0; y < 16; ++y) {
        std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < 16; ++x, p += 4) std::copy(rgba.begin(), rgba.end(), p);
    }
    overlay->setImage(std::make_shared<const Image>(std::move(*image)));
    return overlay;
}

// Once an empty command buffer committed now has completed, every earlier
// completion (and so every picture composed before) has run.
inline void routerDrainGpu() {
    auto buffer = SharedGpu::commandQueue()->makeCommandBuffer();
    buffer->commit();
    buffer->waitUntilCompleted();
}

inline std::shared_ptr<NetworkDevice> routerPhone(const std::string& deviceID) {
    return NetworkDevice::make(deviceID, "Phone " + deviceID, nullptr);
}

inline std::shared_ptr<Scene> routerPhoneScene(const std::string& deviceID, const std::string& title = "Phone") {
    auto scene = Scene::make(title);
    scene->setBaseLayer(
        Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::networkCamera(routerPhone(deviceID)))));
    return scene;
}

inline std::shared_ptr<Scene> routerLocalCameraScene(const std::string& uniqueID, const std::string& title = "Local") {
    auto scene = Scene::make(title);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::avCamera(uniqueID))));
    return scene;
}

inline std::shared_ptr<Scene> routerDisplayScene(std::uint32_t display, const std::string& title = "Screen") {
    auto scene = Scene::make(title);
    scene->setBaseLayer(
        Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(display))));
    return scene;
}

// A short 320 x 180 HEVC stream of a key frame and predicted frames, as a
// phone sends it: one Annex-B access unit per message.
inline const std::vector<ByteBuffer>& routerPhoneStream() {
    static const std::vector<ByteBuffer> stream = [] {
        HEVCEncoder encoder(routerTestOutputSize, 500'000, 30, 30);
        Recorder<ByteBuffer> blocks;
        auto subscription = encoder.elementaryStream().sink(blocks.adder());
        const std::size_t count = 8;
        for (std::size_t i = 0; i < count; ++i) encoder.encode(routerSolidPicture(320, 180, {40, 200, 40, 255}));
        EXPECT_TRUE(blocks.waitFor(count, std::chrono::seconds(60)));
        return blocks.values();
    }();
    return stream;
}

class RouterFixture : public testing::Test {
protected:
    void SetUp() override {
        configureConstantsForTests();
        SORVEN_REQUIRE_SERVICE(SharedGpu::device() != nullptr, "a GL 4.5 device");
    }
    void TearDown() override { stop(); }

    // Ends the router once everything it handed on has finished.
    void stop() {
        // What the compositors and the virtual-camera encoder were given
        // finishes first: it reads this fixture's clock and executor, and
        // the process must not end while a codec session is being made.
        if (router) {
            drainCompositors();
            router->broadcastQueue().sync([] {});
        }
        std::weak_ptr<AVServerRouter> gone = router;
        router.reset();
        drainCompositors();
        EXPECT_TRUE(eventually([&] { return gone.expired(); }, std::chrono::seconds(60)));
        main.runPending();
    }

    void drainCompositors() {
        for (int round = 0; round < 2; ++round) {
            VideoPipeline::pipelineQueue().sync([] {});
            if (SharedGpu::device()) routerDrainGpu();
        }
    }

    AVServerRouter::Environment environment() {
        AVServerRouter::Environment e;
        e.timeline = timeline;
        e.localVideoOutputs = localVideo.publisher();
        e.localFaceObservationOutputs = localFaces.publisher();
        e.localPersonMaskOutputs = localMasks.publisher();
        e.updateFaceRecognition = [this](const std::set<std::string>& ids) { localFaceRequests.add(ids); };
        e.updatePersonSegmentation = [this](const std::set<std::string>& ids) { localMaskRequests.add(ids); };
        e.receivedMessages = messages.publisher();
        e.deviceConnected = connectedDevice.publisher();
        e.connectedPhones = connectedPhones.publisher();
        e.sendToPhone = [this](SorvenMessage message, const NetworkDevice& device) {
            if (const auto* settings = std::get_if<ClientVideoPipelineSettings>(&message))
                sentBlur.add({device.deviceID(), settings->enableCinematicBlur});
        };
        e.broadcast = [this](const RawHEVCData& message) { broadcasts.add(message); };
        e.cameraClients = cameraClients.publisher();
        e.appendProgramPicture = [this](const std::optional<SampleBuffer>& picture) {
            if (recordAppended) appended.add(picture);
        };
        e.main = &main;
        e.clock = &main.clock();
        e.makePipeline = [this] {
            ServerVideoPipeline::Environment pipeline;
            pipeline.watermarkOn = [] { return false; };
            pipeline.compositorChoice = compositorChoice;
            const CompositorServices services{.clock = main.clock(),
                                              .planeCache = OverlayPlaneCache::shared(),
                                              .gpu = CompositorServices::standard().gpu};
            auto made = ServerVideoPipeline::make(true, main, services, pipeline);
            made->setOutputSize(routerTestOutputSize);
            return made;
        };
        e.makeVisionManager = [this] {
            if (makeVisionManager) return makeVisionManager();
            return std::make_shared<VisionManager>(
                nullptr, [] { return false; }, main.clock(), nullptr, VisionManager::Queues{main});
        };
        return e;
    }

    // Makes the router on a project of these scenes, the first current,
    // and lets the main executor take it in.
    void start(RouterSceneList scenes) {
        project = std::make_shared<RouterProjectHolder>(std::move(scenes));
        timeline->setCurrentTimeline(project);
        auto e = environment();
        if (adjustEnvironment) adjustEnvironment(e);
        router = AVServerRouter::make(std::move(e));
        main.runPending();
    }

    // Keeps running the main executor (without moving its clock) until
    // `done` holds; the GPU and the codecs work on their own threads.
    bool until(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(60)) {
        return eventually(
            [&] {
                main.runPending();
                return done();
            },
            timeout);
    }

    // The link as the connection group tells it once its phone has
    // announced itself, before any of its messages; the links registered
    // before stay.
    void registerLink(std::int64_t connectionID, const std::string& deviceID) {
        auto phones = connectedPhones.get();
        if (phones.emplace(connectionID, deviceID).second) connectedPhones.set(std::move(phones));
    }

    // One access unit of the link's phone, the link registered first.
    void sendUnit(std::int64_t connectionID, const std::string& deviceID, const ByteBuffer& unit, bool packed = false) {
        registerLink(connectionID, deviceID);
        SorvenMessage message = packed ? SorvenMessage(HEVCData(0, unit)) : SorvenMessage(RawHEVCData(0, unit));
        messages.set(IdentifiableNetworkMessage{connectionID, deviceID, std::move(message)});
    }

    // The phone's stream from its first access unit on, as `connectionID`.
    void sendPhoneStream(std::int64_t connectionID, const std::string& deviceID, bool packed = false) {
        for (const auto& unit : routerPhoneStream()) sendUnit(connectionID, deviceID, unit, packed);
    }

    VirtualExecutor main;
    std::shared_ptr<RouterTimelineHolder> timeline = std::make_shared<RouterTimelineHolder>();
    std::shared_ptr<RouterProjectHolder> project;
    Published<std::optional<CaptureSessionsManager::VideoOutput>> localVideo{std::nullopt};
    Published<std::optional<CaptureSessionsManager::FaceObservationOutput>> localFaces{std::nullopt};
    Published<std::optional<CaptureSessionsManager::PersonSegmentationMaskOutput>> localMasks{std::nullopt};
    Published<std::optional<IdentifiableNetworkMessage>> messages{std::nullopt};
    Published<std::optional<std::string>> connectedDevice{std::nullopt};
    Published<AVServerRouter::ConnectedPhones> connectedPhones{AVServerRouter::ConnectedPhones{}};
    Recorder<std::set<std::string>> localFaceRequests;
    Recorder<std::set<std::string>> localMaskRequests;
    Recorder<std::pair<std::string, std::optional<bool>>> sentBlur;
    Recorder<RawHEVCData> broadcasts;
    // The camera clients taking frames: none until a test says so.
    Published<AVServerRouter::CameraClients> cameraClients{AVServerRouter::CameraClients{}};
    // When set, changes the environment before the router is made.
    std::function<void(AVServerRouter::Environment&)> adjustEnvironment;
    Recorder<std::optional<SampleBuffer>> appended;
    // Off for a test that counts the pictures held: `appended` keeps every one.
    bool recordAppended = true;
    // When set, the router's vision managers (by default they analyse nothing).
    std::function<std::shared_ptr<VisionManager>()> makeVisionManager;
    // When set, which frames the compositors compose on the CPU (by default
    // the process's choice).
    std::optional<CompositorChoice> compositorChoice;
    std::shared_ptr<AVServerRouter> router;
};

}  // namespace sorven::test
