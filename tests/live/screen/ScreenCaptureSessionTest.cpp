#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "X11TestWindow.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/live/screen/ScreenCaptureSession.h"
#include "kit/live/screen/ScreenCaptureSessionInput.h"
#include "kit/live/screen/ScreenCaptureSessionWindowInputLegacy.h"
#include "kit/live/screen/Screens.h"
#include "kit/media/ColorConversion.h"
#include "kit/platform/MainLoop.h"
#include "tests/support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

bool sessionHasX11() { return std::getenv("SORVEN_TEST_X11") != nullptr; }

// Logging reads the build constants.
[[maybe_unused]] const bool sessionConstantsConfigured = (test::configureConstantsForTests(), true);

// The picture's centre as RGB.
std::array<int, 3> centre(const PixelBuffer& buffer) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(buffer.width()) * buffer.height() * 4);
    EXPECT_TRUE(convertYCbCrToRGBA(buffer, rgba.data(), static_cast<std::size_t>(buffer.width()) * 4));
    const auto at = (static_cast<std::size_t>(buffer.height() / 2) * buffer.width() + buffer.width() / 2) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

struct Collected {
    std::mutex mutex;
    std::vector<SampleBuffer> samples;
    std::size_t size() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
};

Cancellable collect(const AnyPublisher<std::optional<SampleBuffer>>& output, Collected& into) {
    return output.sink([&into](const std::optional<SampleBuffer>& sample) {
        if (!sample) return;
        std::lock_guard lock(into.mutex);
        into.samples.push_back(*sample);
    });
}

ShareableWindow shareable(const test::X11TestWindow& window, int width, int height) {
    return ShareableWindow{window.id(), "w", {10, 10, double(width), double(height)}, 0, true, "owner", {}};
}

ScreenCaptureSessionInputType source(const test::X11TestWindow& window, int width, int height) {
    return ScreenCaptureSessionInputType::window(window.id(), "w", "owner",
                                                 Rect::make(10, 10, double(width), double(height)));
}

}  // namespace

TEST(ScreenCaptureSessionTest, OutputSizeFollowsTheScaleOfTheScreen) {
    const std::vector<ScreenInfo> retina = {{{0, 0, 1440, 900}, 2}};
    const std::vector<ScreenInfo> fractional = {{{0, 0, 1440, 900}, 1.5}};
    struct Case {
        const char* what;
        ShareableContent content;
        std::vector<ScreenInfo> screens;
        Size<int> expected;
    } cases[] = {
        {"display at 2", ShareableDisplay{1, {0, 0, 1440, 900}}, retina, {2880, 1800}},
        {"window at 2", ShareableWindow{7, "w", {100, 100, 800, 600}, 0, true, "o", {}}, retina, {1600, 1200}},
        {"display at 1.5 takes the whole part", ShareableDisplay{1, {0, 0, 1440, 900}}, fractional, {1440, 900}},
        {"window at 1.5 truncates",
         ShareableWindow{7, "w", {0, 0, 101, 101}, 0, true, "o", {}},
         fractional,
         {151, 151}},
        {"window off every screen at 1",
         ShareableWindow{7, "w", {5000, 0, 800, 600}, 0, true, "o", {}},
         retina,
         {800, 600}},
        {"no screens at 1", ShareableDisplay{1, {0, 0, 1280, 720}}, {}, {1280, 720}},
    };
    for (const auto& c : cases) {
        auto size = Screens::outputSize(c.content, c.screens);
        EXPECT_EQ(size.width, c.expected.width) << c.what;
        EXPECT_EQ(size.height, c.expected.height) << c.what;
    }
}

TEST(ScreenCaptureSessionTest, StartWaitsForASource) {
    ScreenCaptureSession session;
    session.start();
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(session.currentInput().isNone());
}

// Each test case runs in its own process, so the settings file of this one
// lives in a folder of its own from the first read on.
TEST(ScreenCaptureSessionTest, TheSettingChoosesTheForm) {
    test::TempDir config;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.path().c_str(), 1), 0);
    ScreenCaptureSession unset;
    EXPECT_EQ(unset.form(), ScreenCaptureSession::Form::modern);
    EXPECT_EQ(unset.displayInput(), nullptr);

    PersistentSettings::legacyScreenCapture().setWrappedValue(true);
    ScreenCaptureSession legacy;
    EXPECT_EQ(legacy.form(), ScreenCaptureSession::Form::legacy);
    EXPECT_NE(legacy.displayInput(), nullptr);

    PersistentSettings::legacyScreenCapture().setWrappedValue(false);
    EXPECT_EQ(ScreenCaptureSession().form(), ScreenCaptureSession::Form::modern);
}

TEST(ScreenCaptureSessionTest, CapturesAWindowAtTheTimerRateAndEndsWhenItCloses) {
    SORVEN_REQUIRE_SERVICE(sessionHasX11(), "Xvfb (SORVEN_TEST_X11)");
    auto red = std::make_unique<test::X11TestWindow>("Red capture", 400, 300, 0xFF0000);
    ASSERT_TRUE(red->isValid());
    auto& loop = MainLoop::shared();

    ScreenCaptureSession session;
    auto& input = static_cast<ScreenCaptureSessionInput&>(session.windowInput());
    session.switchInput(source(*red, 400, 300), shareable(*red, 400, 300));
    ASSERT_TRUE(input.hasStream());
    EXPECT_EQ(input.streamConfiguration().width, 400);
    Collected collected;
    auto sink = collect(session.output(), collected);
    session.start();
    ASSERT_TRUE(session.isRunning());
    // The first picture, then one second at the standard rate.
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() > 0; }, 10s));
    const auto before = collected.size();
    loop.runFor(1s);
    const auto inOneSecond = collected.size() - before;
    EXPECT_GE(inOneSecond, 20u);
    EXPECT_LE(inOneSecond, 32u);
    {
        std::lock_guard lock(collected.mutex);
        MediaTime previous = MediaTime::invalidTime();
        for (const auto& sample : collected.samples) {
            const auto& picture = sample.imageBuffer();
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->pixelFormat(), PixelFormat::nv12FullRange);
            EXPECT_EQ(picture->width(), 400);
            EXPECT_EQ(picture->height(), 300);
            EXPECT_EQ(sample.duration(), MediaTime::make(1, 30));
            if (previous.isValid()) {
                EXPECT_GT(sample.presentationTimeStamp().seconds(), previous.seconds());
            }
            previous = sample.presentationTimeStamp();
        }
        auto rgb = centre(*collected.samples.back().imageBuffer());
        EXPECT_GT(rgb[0], 220);
        EXPECT_LT(rgb[1], 40);
        EXPECT_LT(rgb[2], 40);
    }

    // Idle: about one a second, each a second after the last.
    session.updateFPS(FPS::idle);
    loop.runFor(1200ms);  // lets the change settle
    const auto idleStart = collected.size();
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= idleStart + 2; }, 10s));
    {
        std::lock_guard lock(collected.mutex);
        const auto& a = collected.samples[idleStart];
        const auto& b = collected.samples[idleStart + 1];
        const double gap = b.presentationTimeStamp().seconds() - a.presentationTimeStamp().seconds();
        EXPECT_GT(gap, 0.8);
        EXPECT_LT(gap, 1.6);
        EXPECT_EQ(b.duration(), MediaTime::make(1, 1));
    }
    session.updateFPS(FPS::standard);

    // Closing the window ends the stream as an error: the session and its
    // input stop, and nothing crashes.
    red.reset();
    ASSERT_TRUE(loop.runUntil([&] { return !session.isRunning(); }, 10s));
    EXPECT_FALSE(input.isRunning());
    // With the window gone a new start fails and leaves the input stopped.
    session.start();
    EXPECT_TRUE(loop.runUntil([&] { return !input.isRunning(); }, 10s));
}

TEST(ScreenCaptureSessionTest, ARestartedInputSendsItsLastPictureAgain) {
    SORVEN_REQUIRE_SERVICE(sessionHasX11(), "Xvfb (SORVEN_TEST_X11)");
    test::X11TestWindow blue("Blue capture", 200, 150, 0x0000FF, 600, 10);
    auto& loop = MainLoop::shared();
    ScreenCaptureSession session;
    session.switchInput(source(blue, 200, 150), shareable(blue, 200, 150));
    // An equal value (the window moved, its title changed) causes no work.
    session.switchInput(ScreenCaptureSessionInputType::window(blue.id(), "other", "x", Rect::make(50, 50, 200, 150)),
                        shareable(blue, 200, 150));
    EXPECT_EQ(session.currentInput().asWindow()->name, "w");
    Collected collected;
    auto sink = collect(session.output(), collected);
    session.start();
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= 3; }, 10s));
    session.stop();
    EXPECT_FALSE(session.isRunning());
    session.start();
    const auto restarted = collected.size();
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= restarted + 3; }, 10s));
    std::lock_guard lock(collected.mutex);
    auto rgb = centre(*collected.samples.back().imageBuffer());
    EXPECT_GT(rgb[2], 220);
    EXPECT_LT(rgb[0], 40);
}

TEST(ScreenCaptureSessionTest, LegacyWindowInputTakesFourStillsASecond) {
    SORVEN_REQUIRE_SERVICE(sessionHasX11(), "Xvfb (SORVEN_TEST_X11)");
    test::X11TestWindow green("Green legacy", 300, 200, 0x00FF00, 100, 350);
    auto& loop = MainLoop::shared();
    ScreenCaptureSession session(ScreenCaptureSession::Options{ScreenCaptureSession::Form::legacy, nullptr});
    auto& input = static_cast<ScreenCaptureSessionWindowInputLegacy&>(session.windowInput());
    input.start();  // no window yet: nothing
    EXPECT_FALSE(input.isCapturing());
    session.switchInputLegacy(source(green, 300, 200));
    session.updateFPS(FPS::standard);  // a window runs at 4 per second instead
    session.start();
    EXPECT_TRUE(input.isCapturing());
    EXPECT_EQ(input.frameRate(), FPS::artificialWindowSession);
    Collected collected;
    auto sink = collect(session.output(), collected);
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= 3; }, 10s));
    std::lock_guard lock(collected.mutex);
    const auto& last = collected.samples.back();
    EXPECT_EQ(last.duration().value, 1000);
    EXPECT_EQ(last.duration().timescale, 4000);
    EXPECT_EQ(last.imageBuffer()->width(), 300);
    auto rgb = centre(*last.imageBuffer());
    EXPECT_GT(rgb[1], 220);
    EXPECT_LT(rgb[0], 40);
}

TEST(ScreenCaptureSessionTest, LegacySwitchOfARunningSessionCapturesTheNewSource) {
    SORVEN_REQUIRE_SERVICE(sessionHasX11(), "Xvfb (SORVEN_TEST_X11)");
    test::X11TestWindow window("Legacy switch", 300, 200, 0xFFFFFF, 700, 400);
    auto& loop = MainLoop::shared();
    ScreenCaptureSession session(ScreenCaptureSession::Options{ScreenCaptureSession::Form::legacy, nullptr});
    auto connection = X11Connection::open();
    std::string error;
    auto monitors = connection->monitors(error);
    ASSERT_TRUE(monitors && !monitors->empty()) << error;
    session.switchInputLegacy(ScreenCaptureSessionInputType::display(monitors->front().id));
    session.start();
    Collected collected;
    auto sink = collect(session.output(), collected);
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= 2; }, 10s));
    EXPECT_EQ(collected.samples.back().imageBuffer()->width(), 1280);

    session.switchInputLegacy(source(window, 300, 200));
    EXPECT_TRUE(session.isRunning());
    const auto switched = collected.size();
    ASSERT_TRUE(loop.runUntil(
        [&] {
            std::lock_guard lock(collected.mutex);
            return collected.samples.size() > switched && collected.samples.back().imageBuffer()->width() == 300;
        },
        10s));
}

}  // namespace sorven
