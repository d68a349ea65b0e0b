// A window's picture, as the screen sources take it from the test X server,
// composed as a scene's screen base layer on the real GL device (llvmpipe
// here): the program picture shows the window, not black.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <variant>
#include <vector>

#include "../screen/X11TestWindow.h"
#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/compositing/textures/OverlayPlaneCache.h"
#include "kit/live/screen/X11ScreenGrabber.h"
#include "kit/media/ColorConversion.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/scenes/OverlayScreen.h"
#include "tests/support/TestSupport.h"

namespace sorven {
namespace {

// The composed picture's RGB at a point given as a fraction of its size.
std::array<int, 3> composedAt(const PixelBuffer& buffer, double fx, double fy) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(buffer.width()) * buffer.height() * 4);
    EXPECT_TRUE(convertYCbCrToRGBA(buffer, rgba.data(), static_cast<std::size_t>(buffer.width()) * 4));
    const auto x = static_cast<std::size_t>(fx * buffer.width());
    const auto y = static_cast<std::size_t>(fy * buffer.height());
    const auto at = (y * buffer.width() + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

class ScreenIntoCompositorTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11") != nullptr, "Xvfb (SORVEN_TEST_X11)");
        test::configureConstantsForTests();
        SORVEN_REQUIRE_SERVICE(SharedGpu::device() != nullptr, "a GL 4.5 device");
    }

    std::optional<SampleBuffer> compose(const std::optional<CompositorChoice>& choice, const PixelBuffer& picture,
                                        const test::X11TestWindow& window) {
        ServerVideoPipeline::Environment environment;
        environment.watermarkOn = [] { return false; };
        environment.compositorChoice = choice;
        const CompositorServices services{.clock = ticks.clock(),
                                          .planeCache = OverlayPlaneCache::shared(),
                                          .gpu = CompositorServices::standard().gpu};
        auto pipeline = ServerVideoPipeline::make(false, ticks, services, environment);
        pipeline->setOutputSize({640, 360});
        auto scene = Scene::make("Shared window");
        scene->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(
            ScreenCaptureSessionInputType::window(window.id(), "Shared", "screentest", Rect::make(10, 10, 320, 180)))));
        pipeline->updateWithScene(scene);

        auto done = std::make_shared<std::promise<std::optional<SampleBuffer>>>();
        auto result = done->get_future();
        auto sample = SampleBuffer::wrap(
            picture, SampleTimingInfo{MediaTime::make(1, 30), MediaTime::zero(), MediaTime::invalidTime()});
        pipeline->render(std::move(sample), [done](std::optional<SampleBuffer> frame) { done->set_value(frame); });
        if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return std::nullopt;
        return result.get();
    }

    VirtualExecutor ticks;
};

TEST_F(ScreenIntoCompositorTest, AWindowsPictureIsTheProgramPictureOnEveryCompositorRoad) {
    // 16:9 windows, so that each fills the 16:9 output without bars: one of
    // the output's size and one scaled, both of which plain scenes may
    // compose on the CPU.
    for (const auto& [width, height] : {std::pair{640, 360}, std::pair{320, 180}}) {
        test::X11TestWindow window("Shared", width, height, 0xd02020);
        ASSERT_TRUE(window.isValid());
        // A grabber of its own: the next test window may get the closed
        // one's id, and a grabber takes a known id for a window it has
        // already redirected.
        auto connection = X11Connection::open();
        ASSERT_TRUE(connection);
        X11ScreenGrabber grabber(connection);
        auto grabbed = grabber.grab(X11ScreenGrabber::Window{window.id()});
        ASSERT_TRUE(std::holds_alternative<PixelBuffer>(grabbed)) << std::get<X11ScreenGrabber::Error>(grabbed).message;
        const auto& picture = std::get<PixelBuffer>(grabbed);

        struct Road {
            const char* what;
            std::optional<CompositorChoice> choice;
        } roads[] = {
            {"the GPU for every scene", CompositorChoice::decide(std::nullopt, false)},
            {"the CPU for plain scenes", CompositorChoice::decide(std::nullopt, true)},
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(road.what) + ", window " + std::to_string(width));
            const auto frame = compose(road.choice, picture, window);
            ASSERT_TRUE(frame && frame->imageBuffer());
            EXPECT_EQ(frame->imageBuffer()->size(), (Size<std::int64_t>{640, 360}));
            for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.1, 0.1}, std::pair{0.9, 0.9}}) {
                const auto rgb = composedAt(*frame->imageBuffer(), fx, fy);
                EXPECT_NEAR(rgb[0], 0xd0, 12) << fx << "," << fy;
                EXPECT_NEAR(rgb[1], 0x20, 12) << fx << "," << fy;
                EXPECT_NEAR(rgb[2], 0x20, 12) << fx << "," << fy;
            }
        }
    }
}

}  // namespace
}  // namespace sorven
