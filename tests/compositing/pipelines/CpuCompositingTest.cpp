// The scene compositor's CPU road against its GL road on the real GL device
// (llvmpipe in CI): plain scenes composed both ways agree within two code
// values in every plane, whatever the size, the base's size and aspect, the
// range or where the layers sit; frames outside the plain rule never take the CPU road; the device
// rule; and the bounded YCbCr overlay cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../CompositingTestSupport.h"
#include "PipelineTestSupport.h"
#include "kit/compositing/pipelines/CompositorChoice.h"
#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/compositing/textures/OverlayPlaneCache.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven {
namespace {

Quad box(double x0, double y0, double x1, double y1) { return Quad{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}; }

// Smooth colours well inside the RGB cube, so the GL road's RGB round trip
// of the base clamps nothing.
std::optional<PixelBuffer> gradientPicture(int width, int height) {
    auto image = Image::create(width, height);
    if (!image) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = static_cast<std::uint8_t>(50 + 150 * x / width);
            p[1] = static_cast<std::uint8_t>(60 + 120 * y / height);
            p[2] = static_cast<std::uint8_t>(190 - 120 * (x + y) / (width + height));
            p[3] = 255;
        }
    }
    return image->render(PixelFormat::nv12FullRange);
}

// The same picture in video range ('420v').
std::optional<PixelBuffer> videoRange(const PixelBuffer& full) {
    auto video =
        PixelBuffer::create(PixelFormat::nv12VideoRange, full.width(), full.height(), PixelBufferAttributes{true, 64});
    if (!video) return std::nullopt;
    video->setColorDescription({ColorRange::video, ColorMatrix::bt709});
    for (std::size_t p = 0; p < 2; ++p) {
        const int rowBytes = full.planeWidth(p) * (p == 0 ? 1 : 2);
        for (int row = 0; row < full.planeHeight(p); ++row) {
            const std::uint8_t* in = full.baseAddress(p) + static_cast<std::size_t>(row) * full.bytesPerRow(p);
            std::uint8_t* out = video->mutableBaseAddress(p) + static_cast<std::size_t>(row) * video->bytesPerRow(p);
            for (int i = 0; i < rowBytes; ++i)
                out[i] = static_cast<std::uint8_t>(p == 0 ? std::lround(16 + in[i] * 219.0 / 255)
                                                          : std::lround(128 + (in[i] - 128) * 224.0 / 255));
        }
    }
    return video;
}

// A picture whose colour and alpha change across it, so the scaled layer's
// edges and insides both count.
std::shared_ptr<OverlayImage> gradientOverlay(Quad position, double opacity = 1.0) {
    OverlayImage::Content content;
    content.imageName = "gradient.png";
    content.position = position;
    content.opacity = opacity;
    auto overlay = std::make_shared<OverlayImage>(makeUuidBytes(), content);
    auto image = Image::create(64, 48);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow() + x * 4;
            const int alpha = 40 + 215 * x / 63;
            p[0] = static_cast<std::uint8_t>(255 * y / 47 * alpha / 255);
            p[1] = static_cast<std::uint8_t>(128 * alpha / 255);
            p[2] = static_cast<std::uint8_t>((255 - 255 * y / 47) * alpha / 255);
            p[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    overlay->setImage(std::make_shared<const Image>(*image));
    return overlay;
}

std::shared_ptr<OverlayText> textOverlay(std::optional<Quad> position) {
    OverlayText::Content content;
    content.text = "Sorven 42";
    content.fontSize = 64;
    content.textColor = 0xFFCC33;
    content.position = position;
    return std::make_shared<OverlayText>(makeUuidBytes(), content);
}

std::shared_ptr<Scene> cameraScene(const Scene::OverlayList& overlays) {
    auto scene = Scene::make("Plain");
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::noCamera())));
    scene->setOverlays(overlays);
    return scene;
}

// How far a plane of the CPU road's picture is from the same plane of the GL
// road's, each GL value mapped by `level`: the largest difference and where.
struct PlaneDifference {
    double largest = 0;
    std::string where;
};

PlaneDifference planeDifference(const PixelBuffer& gpu, const PixelBuffer& cpu, std::size_t plane,
                                const std::function<double(std::size_t, int)>& level) {
    PlaneDifference result;
    const int rowBytes = gpu.planeWidth(plane) * (plane == 0 ? 1 : 2);
    for (int row = 0; row < gpu.planeHeight(plane); ++row) {
        const std::uint8_t* g = gpu.baseAddress(plane) + static_cast<std::size_t>(row) * gpu.bytesPerRow(plane);
        const std::uint8_t* c = cpu.baseAddress(plane) + static_cast<std::size_t>(row) * cpu.bytesPerRow(plane);
        for (int i = 0; i < rowBytes; ++i) {
            const double d = std::abs(level(plane, g[i]) - c[i]);
            if (d <= result.largest) continue;
            result.largest = d;
            result.where = "plane " + std::to_string(plane) + ": " + std::to_string(d).substr(0, 4) + " at byte " +
                           std::to_string(i) + " of row " + std::to_string(row);
        }
    }
    return result;
}

class CpuCompositingTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_GPU();
        test::configureConstantsForTests();
    }

    std::shared_ptr<ServerVideoPipeline> make(bool onCpu, Size<std::int64_t> size, OverlayPlaneCache& cache,
                                              bool watermark = false,
                                              std::optional<std::string> renderer = std::nullopt) {
        ServerVideoPipeline::Environment environment;
        environment.watermarkOn = [watermark] { return watermark; };
        environment.compositorChoice =
            renderer ? CompositorChoice::decide(renderer, std::nullopt) : CompositorChoice::decide(std::nullopt, onCpu);
        auto pipeline =
            ServerVideoPipeline::make(false, ticks, test::compositorServices(ticks.clock(), cache), environment);
        pipeline->setOutputSize(size);
        return pipeline;
    }

    std::optional<SampleBuffer> compose(ServerVideoPipeline& pipeline, const PixelBuffer& input) {
        test::FrameWait wait;
        pipeline.render(test::sample(input, 0), wait.completion());
        return wait.get();
    }

    VirtualExecutor ticks;
};

TEST_F(CpuCompositingTest, PlainScenesComposeAlikeOnTheCpuAndOnTheGpu) {
    struct SceneCase {
        const char* name;
        Scene::OverlayList overlays;
        bool watermark;
    };
    const std::vector<SceneCase> scenes{
        {"layers at the edges, beyond them and between pixels",
         {gradientOverlay(box(-1.3, 0.4, -0.6, 1.2)), gradientOverlay(box(0.55, -1.25, 1.3, -0.5), 0.6),
          gradientOverlay(box(1.1, -0.2, 1.6, 0.3)), gradientOverlay(box(-0.3217, -0.4411, 0.2093, 0.1187), 0.8)},
         false},
        {"text with and without a place, and the watermark",
         {textOverlay(box(-0.8, -0.9, 0.2, -0.5)), textOverlay(std::nullopt)},
         true},
        {"translucent layers over each other",
         {gradientOverlay(box(-0.5, -0.5, 0.31, 0.27), 0.7), gradientOverlay(box(-0.2013, -0.1, 0.6, 0.6), 0.5)},
         false},
    };
    // The output, and the base: of its size, or scaled into it between bars
    // (a 720p phone filling a 1080p output, 4:3 between side bars, portrait
    // between wide ones, its edges a quarter across pixels).
    struct SizeCase {
        Size<std::int64_t> output;
        Size<std::int64_t> base;
    };
    const std::vector<SizeCase> sizes{
        {{1920, 1080}, {1920, 1080}}, {{1280, 720}, {1280, 720}},  {{1920, 1080}, {1280, 720}},
        {{1920, 1080}, {720, 1280}},  {{1280, 720}, {1440, 1080}}, {{1280, 720}, {1080, 1440}},
    };
    const auto text = [](Size<std::int64_t> size) {
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    };
    for (const auto& [size, baseSize] : sizes) {
        const auto full = gradientPicture(static_cast<int>(baseSize.width), static_cast<int>(baseSize.height));
        ASSERT_TRUE(full);
        const auto video = videoRange(*full);
        ASSERT_TRUE(video);
        for (const auto& scene : scenes) {
            for (const ColorRange range : {ColorRange::full, ColorRange::video}) {
                const auto label = std::string(scene.name) + ", " + text(baseSize) + " in " + text(size) +
                                   (range == ColorRange::full ? ", full" : ", video");
                OverlayPlaneCache cpuCache, gpuCache;
                auto gpuPipeline = make(false, size, gpuCache, scene.watermark);
                auto cpuPipeline = make(true, size, cpuCache, scene.watermark);
                gpuPipeline->updateWithScene(cameraScene(scene.overlays));
                cpuPipeline->updateWithScene(cameraScene(scene.overlays));
                // The GL road takes full-range pictures only; its result is
                // put in video range the way the base was.
                const auto drawn = compose(*gpuPipeline, *full);
                const auto blended = compose(*cpuPipeline, range == ColorRange::full ? *full : *video);
                ASSERT_TRUE(drawn && blended) << label;
                EXPECT_EQ(gpuCache.count(), 0u) << label;
                EXPECT_GT(cpuCache.count(), 0u) << label << ": the CPU road made the layers' planes";
                const PixelBuffer& cpu = *blended->imageBuffer();
                EXPECT_EQ(cpu.colorDescription().range, range) << label;
                // Two code values. In the video range the test itself adds two
                // roundings of half a step each: the base put into the video
                // range (219 luma and 224 chroma steps where the full range has
                // 255) for the CPU road, and the GL road's picture compared at
                // its unrounded video levels.
                const auto level = [range](std::size_t plane, int value) {
                    if (range == ColorRange::full) return static_cast<double>(value);
                    return plane == 0 ? 16 + value * 219.0 / 255 : 128 + (value - 128) * 224.0 / 255;
                };
                const double allowed = range == ColorRange::full ? 2 : 3;
                for (std::size_t plane = 0; plane < 2; ++plane) {
                    const auto difference = planeDifference(*drawn->imageBuffer(), cpu, plane, level);
                    EXPECT_LE(difference.largest, allowed) << label << ", " << difference.where;
                }
            }
        }
    }
}

// With nothing to draw over it, the base is the program picture: its own
// buffer, unchanged and timed as it came, not a copy. A layer, or a layer
// entirely outside the frame, changes that only where something is drawn;
// a base of another size is scaled into a picture of the output's own.
TEST_F(CpuCompositingTest, ABaseWithNothingOverItIsPassedOnWithoutACopy) {
    constexpr Size<std::int64_t> size{320, 180};
    const auto picture = gradientPicture(320, 180);
    const auto untouched = gradientPicture(320, 180);
    const auto small = gradientPicture(160, 120);
    ASSERT_TRUE(picture && untouched && small);
    const auto same = [](std::size_t, int value) { return static_cast<double>(value); };
    struct Case {
        const char* name;
        Scene::OverlayList overlays;
        bool watermark;
        bool shared;
        const PixelBuffer* input;
    };
    const std::vector<Case> cases{
        {"no layer", {}, false, true, &*picture},
        {"a layer outside the frame", {gradientOverlay(box(1.2, 1.2, 1.8, 1.8))}, false, true, &*picture},
        {"a layer", {gradientOverlay(box(-1, -1, 0, 0))}, false, false, &*picture},
        {"the watermark", {}, true, false, &*picture},
        {"no layer over a base of another size", {}, false, false, &*small},
    };
    for (const auto& c : cases) {
        OverlayPlaneCache cache;
        auto pipeline = make(true, size, cache, c.watermark);
        pipeline->updateWithScene(cameraScene(c.overlays));
        const auto composed = compose(*pipeline, *c.input);
        ASSERT_TRUE(composed) << c.name;
        EXPECT_EQ(composed->imageBuffer()->baseAddress(0) == c.input->baseAddress(0), c.shared) << c.name;
        EXPECT_EQ(composed->imageBuffer()->size(), size) << c.name;
        EXPECT_EQ(composed->presentationTimeStamp(), test::sample(*c.input, 0)->presentationTimeStamp()) << c.name;
        EXPECT_EQ(pipeline->numberOfFramesInFlight.value(), 0u) << c.name;
        for (std::size_t plane = 0; plane < 2; ++plane)
            EXPECT_EQ(planeDifference(*picture, *untouched, plane, same).largest, 0)
                << c.name << ": the base was drawn on";
    }
}

TEST_F(CpuCompositingTest, OnlyPlainFramesTakeTheCpuRoad) {
    constexpr Size<std::int64_t> size{320, 180};
    const auto picture = gradientPicture(320, 180);
    const auto small = gradientPicture(160, 90);
    ASSERT_TRUE(picture && small);
    auto bt601 = picture->copy();
    ASSERT_TRUE(bt601);
    bt601->setColorDescription({ColorRange::full, ColorMatrix::bt601});

    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        const PixelBuffer* input;
        bool onCpu;
        std::optional<std::string> renderer;
        bool leftoverCrop = false;
    };
    const std::vector<Case> cases{
        {"plain", {}, &*picture, true},
        {"blurred by the phone", [](Scene& s) { s.setBlurred(true); }, &*picture, true},
        {"screen base layer",
         [](Scene& s) {
             s.setBaseLayer(
                 Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(1))));
         },
         &*picture, true},
        {"theme filter", [](Scene& s) { s.setTheme(Theme::berlin); }, &*picture, false},
        {"layer behind the person",
         [](Scene& s) {
             s.setOverlays({test::imageOverlay(box(-1, -1, 0, 0), {255, 0, 0, 255}, true)});
         },
         &*picture, false},
        {"automatic framing", [](Scene& s) { s.setAutoFraming(true); }, &*picture, false},
        {"framing crop still gliding back", {}, &*picture, false, std::nullopt, true},
        {"picture of another size", {}, &*small, true},
        {"BT.601 picture", {}, &*bt601, false},
        {"hardware GPU", {}, &*picture, false, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
    };
    for (const auto& c : cases) {
        OverlayPlaneCache cache;
        auto pipeline = make(true, size, cache, false, c.renderer);
        auto scene = cameraScene({gradientOverlay(box(-1, -1, 0, 0))});
        scene->setBlurred(false);
        if (c.change) c.change(*scene);
        if (c.leftoverCrop)
            VideoPipeline::pipelineQueue().sync(
                [&] { pipeline->autoFramer().currentFrame = Rect::make(0.1, 0.1, 0.5, 0.5); });
        pipeline->updateWithScene(scene);
        ASSERT_TRUE(compose(*pipeline, *c.input)) << c.name;
        EXPECT_EQ(cache.count() > 0, c.onCpu) << c.name;
    }

    // Without a picture the overlays are drawn on black, by the GL road.
    OverlayPlaneCache cache;
    auto pipeline = make(true, size, cache);
    pipeline->updateWithScene(cameraScene({gradientOverlay(box(-1, -1, 0, 0))}));
    test::FrameWait wait;
    pipeline->render(std::nullopt, wait.completion());
    EXPECT_TRUE(wait.get());
    EXPECT_EQ(cache.count(), 0u);
}

TEST(CompositorChoiceTest, SoftwareRasterizersComposePlainScenesOnTheCpuUnlessTheSettingSaysOtherwise) {
    struct Case {
        std::optional<std::string> renderer;
        std::optional<bool> forced;
        bool onCpu;
    };
    const std::vector<Case> cases{
        {"llvmpipe (LLVM 15.0.6, 256 bits)", std::nullopt, true},
        {"softpipe", std::nullopt, true},
        {std::nullopt, std::nullopt, true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", std::nullopt, false},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false, false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", true, true},
    };
    for (const auto& c : cases) {
        const auto choice = CompositorChoice::decide(c.renderer, c.forced);
        EXPECT_EQ(choice.plainScenesOnCpu(), c.onCpu) << c.renderer.value_or("no device") << " " << choice.reason();
        EXPECT_FALSE(choice.reason().empty());
    }
}

TEST(OverlayPlaneCacheTest, KeepsPlanesWithinItsBudgetAndDrawsPicturesThatArriveLater) {
    constexpr Size<std::int64_t> output{640, 360};
    const auto placement = [&](Quad position) {
        const Rect frame = position.unnormalizedFrame(Rect::make(0, 0, 640, 360));
        return OverlayPlaneCache::Placement{frame, output, ColorRange::full};
    };
    auto first = gradientOverlay(box(-1, -1, 0, 0));
    auto second = gradientOverlay(box(0, 0, 1, 1));
    OverlayPlaneCache probe;
    const auto one = probe.planes(*first, placement(box(-1, -1, 0, 0)));
    ASSERT_TRUE(one);
    EXPECT_EQ(probe.planes(*first, placement(box(-1, -1, 0, 0))), one) << "a hit gives the same planes";

    // Room for one entry: asking for another lets the older one go.
    OverlayPlaneCache cache(OverlayPlaneCache::Options{one->bytes() + one->bytes() / 2, 16});
    const auto kept = cache.planes(*first, placement(box(-1, -1, 0, 0)));
    ASSERT_TRUE(cache.planes(*second, placement(box(0, 0, 1, 1))));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_LE(cache.residentBytes(), one->bytes() + one->bytes() / 2);
    EXPECT_NE(cache.planes(*first, placement(box(-1, -1, 0, 0))), kept) << "made again after it went";

    // An image layer without its picture yet is not kept as nothing.
    OverlayImage::Content content;
    content.imageName = "later.png";
    content.position = box(-0.5, -0.5, 0.5, 0.5);
    OverlayImage later(makeUuidBytes(), content);
    EXPECT_FALSE(probe.planes(later, placement(content.position)));
    later.setImage(first->image());
    const auto drawn = probe.planes(later, placement(content.position));
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn->empty());
}

}  // namespace
}  // namespace sorven
