/*
 * Checks the arithmetic of output sizes, the choice between the modern and the legacy form, and
 * live captures of windows and a display on a test X server. A live test gives the session a
 * source, subscribes collect() to its output, starts it and turns the shared MainLoop until enough
 * pictures have come. The sink and the checks meet in a Collected, under its mutex. Windows are of
 * one solid colour, so the centre of the newest picture tells which window, or which opening of
 * it, was captured.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "X11TestWindow.h"
#include "kit/core/Log.h"
#include "kit/live/screen/ScreenCaptureSession.h"
#include "kit/live/screen/ScreenCaptureSessionInput.h"
#include "kit/live/screen/ScreenCaptureSessionWindowInputLegacy.h"
#include "kit/live/screen/ScreenCaptureSizing.h"
#include "kit/media/ColorConversion.h"
#include "kit/platform/MainLoop.h"
#include "kit/settings/PersistentSettings.h"
#include "tests/support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

bool sessionHasX11() { return std::getenv("SORVEN_TEST_X11") != nullptr; }

// Logging reads the build constants.
[[maybe_unused]] const bool sessionConstantsConfigured = (test::configureConstantsForTests(), true);

// The picture's centre as RGB.
std::array<int, 3> centre(const PixelBuffer& buffer) {
    // Four bytes a pixel and no padding between rows, which is what the offset below relies on.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(buffer.width()) * buffer.height() * 4);
    EXPECT_TRUE(convertYCbCrToRGBA(buffer, rgba.data(), static_cast<std::size_t>(buffer.width()) * 4));
    // For 400 x 300 the centre is row 150, column 200: (150 * 400 + 200) * 4 = 240800, the offset
    // of its red byte.
    const auto at = (static_cast<std::size_t>(buffer.height() / 2) * buffer.width() + buffer.width() / 2) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

// What a session published: every picture's description, and the newest
// picture itself. Only that one is held, as a consumer of live pictures
// does: holding them all would drain the capture's pool.
struct Collected {
    struct Seen {
        MediaTime presentationTimeStamp;
        MediaTime duration;
        PixelFormat format;
        int width = 0;
        int height = 0;
    };
    // Guards both the samples and the last picture.
    std::mutex mutex;
    // Only ever appended to, so a count taken earlier in a test stays valid as the index of the
    // first sample that came after it.
    std::vector<Seen> samples;
    std::optional<SampleBuffer> last;
    // Takes the mutex itself, and std::mutex is not recursive: code that already holds the lock
    // must read samples.size() instead.
    std::size_t size() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
};

// The sink keeps a reference to `into`, which therefore has to outlive the subscription. The tests
// declare the Collected before the sink, so it is destroyed after it.
Cancellable collect(const AnyPublisher<std::optional<SampleBuffer>>& output, Collected& into) {
    return output.sink([&into](const std::optional<SampleBuffer>& sample) {
        // Empty values and samples without a picture are left out, so size() counts pictures and
        // `last` has an image buffer whenever it is set.
        if (!sample || !sample->imageBuffer()) return;
        const auto& picture = *sample->imageBuffer();
        std::lock_guard lock(into.mutex);
        into.samples.push_back({sample->presentationTimeStamp(), sample->duration(), picture.pixelFormat(),
                                picture.width(), picture.height()});
        into.last = *sample;
    });
}

// The limits leave room for what the way through YCbCr and back costs: pure red, 255, 0, 0, may
// lose up to 34 in its own channel and gain up to 39 in the others.
bool isRed(const std::array<int, 3>& rgb) { return rgb[0] > 220 && rgb[1] < 40 && rgb[2] < 40; }
bool isGreen(const std::array<int, 3>& rgb) { return rgb[1] > 220 && rgb[0] < 40 && rgb[2] < 40; }
bool isBlue(const std::array<int, 3>& rgb) { return rgb[2] > 220 && rgb[0] < 40 && rgb[1] < 40; }

// Whether the newest picture's centre is of that colour.
bool lastCentreIs(Collected& collected, bool (*colour)(const std::array<int, 3>&)) {
    // False until the first picture has come, so it can serve directly as a condition to wait on.
    // It takes the mutex, so the caller must not hold it.
    std::lock_guard lock(collected.mutex);
    return collected.last && colour(centre(*collected.last->imageBuffer()));
}

// A record made by hand in place of one from a browser's list. The place is a fixed 10, 10 even
// for a window mapped elsewhere, such as the blue one at 600, 10; the id is the window's real one.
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
    // Displays and windows round at different points. For a display the scale itself is cut, 1.5
    // to 1, so 1440 x 900 stays as it is. For a window the product is cut: 101 * 1.5 = 151.5 gives
    // 151. A window at x = 5000 lies on no screen that ends at 1440, so it counts at scale 1.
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
        auto size = ScreenCaptureSizing::outputSize(c.content, c.screens);
        EXPECT_EQ(size.width, c.expected.width) << c.what;
        EXPECT_EQ(size.height, c.expected.height) << c.what;
    }
}

TEST(ScreenCaptureSessionTest, StartWaitsForASource) {
    ScreenCaptureSession session(MainLoop::shared(), ScreenCaptureSession::formFromSettings());
    // Without a source this is no error: the call returns and the session is simply not running.
    session.start();
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(session.currentInput().isNone());
}

// Each test case runs in its own process, so the settings file of this one
// lives in a folder of its own from the first read on.
TEST(ScreenCaptureSessionTest, TheSettingChoosesTheForm) {
    test::TempDir config;
    // The final 1 replaces a value already in the environment. Without it an inherited folder
    // would stay in use, and the settings written below would land there.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.path().c_str(), 1), 0);
    ScreenCaptureSession unset(MainLoop::shared(), ScreenCaptureSession::formFromSettings());
    EXPECT_EQ(unset.form(), ScreenCaptureSession::Form::modern);
    // The separate display input belongs to the legacy form only, so a null here goes with the
    // modern one.
    EXPECT_EQ(unset.displayInput(), nullptr);

    PersistentSettings::legacyScreenCapture().setWrappedValue(true);
    ScreenCaptureSession legacy(MainLoop::shared(), ScreenCaptureSession::formFromSettings());
    EXPECT_EQ(legacy.form(), ScreenCaptureSession::Form::legacy);
    EXPECT_NE(legacy.displayInput(), nullptr);

    // An explicit false gives the same form as a setting that was never written.
    PersistentSettings::legacyScreenCapture().setWrappedValue(false);
    EXPECT_EQ(ScreenCaptureSession(MainLoop::shared(), ScreenCaptureSession::formFromSettings()).form(),
              ScreenCaptureSession::Form::modern);
}

TEST(ScreenCaptureSessionTest, CapturesAWindowAtTheTimerRateAndAgainWhenItsIdShowsAgain) {
    SORVEN_REQUIRE_SERVICE(sessionHasX11(), "Xvfb (SORVEN_TEST_X11)");
    auto window = std::make_unique<test::X11TestWindow>("Red capture", 400, 300, 0xFF0000);
    ASSERT_TRUE(window->isValid());
    auto& loop = MainLoop::shared();

    ScreenCaptureSession session(MainLoop::shared(), ScreenCaptureSession::formFromSettings());
    // The cast holds for the modern form only, the one formFromSettings() gives while the legacy
    // setting is unset or false.
    auto& input = static_cast<ScreenCaptureSessionInput&>(session.windowInput());
    session.switchInput(source(*window, 400, 300), shareable(*window, 400, 300));
    // The stream is there as soon as the source is switched in, before start(), and has the
    // window's size.
    ASSERT_TRUE(input.hasStream());
    EXPECT_EQ(input.streamConfiguration().width, 400);
    Collected collected;
    auto sink = collect(session.output(), collected);
    session.start();
    ASSERT_TRUE(session.isRunning());
    // The first picture, then one second at the standard rate.
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() > 0; }, 10s));
    // Counted from the first picture on, so that the time the capture needs to get going stays out
    // of the measured second.
    const auto before = collected.size();
    loop.runFor(1s);
    const auto inOneSecond = collected.size() - before;
    // The nominal count is 30. The lower limit allows for a busy machine; the upper one is tight,
    // so that pictures sent twice would show.
    EXPECT_GE(inOneSecond, 20u);
    EXPECT_LE(inOneSecond, 32u);
    {
        // Held for this block only: the sink needs the same mutex once the loop turns again.
        std::lock_guard lock(collected.mutex);
        // Invalid at first, so the first sample is compared with nothing; from then on each time
        // must be strictly later than the one before.
        MediaTime previous = MediaTime::invalidTime();
        for (const auto& sample : collected.samples) {
            EXPECT_EQ(sample.format, PixelFormat::nv12FullRange);
            EXPECT_EQ(sample.width, 400);
            EXPECT_EQ(sample.height, 300);
            EXPECT_EQ(sample.duration, MediaTime::make(1, 30));
            if (previous.isValid()) {
                EXPECT_GT(sample.presentationTimeStamp.seconds(), previous.seconds());
            }
            previous = sample.presentationTimeStamp;
        }
        EXPECT_TRUE(isRed(centre(*collected.last->imageBuffer())));
    }

    // Idle: about one a second, each a second after the last.
    session.updateFPS(FPS::idle);
    loop.runFor(1200ms);  // lets the change settle
    // The index of the first picture after the change has settled. The two samples compared below
    // start there, so none from the faster rate gets in.
    const auto idleStart = collected.size();
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= idleStart + 2; }, 10s));
    {
        std::lock_guard lock(collected.mutex);
        const auto& a = collected.samples[idleStart];
        const auto& b = collected.samples[idleStart + 1];
        const double gap = b.presentationTimeStamp.seconds() - a.presentationTimeStamp.seconds();
        EXPECT_GT(gap, 0.8);
        EXPECT_LT(gap, 1.6);
        EXPECT_EQ(b.duration, MediaTime::make(1, 1));
    }
    session.updateFPS(FPS::standard);

    // Closed, then opened again in green under the same id, as X numbers a
    // program started again: the session runs on through the gap and
    // captures the new window by itself.
    const auto id = window->id();
    std::atomic<bool> goneSaid{false};
    // The loss is noticed through the log, as an error entry with "window" in its text. The sink
    // has to be in place before the window closes, or the entry could be missed.
    auto said = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.level == Log::Level::error && entry.message.find("window") != std::string::npos) goneSaid = true;
    });
    window->close();
    // Opening the new window only after this makes sure the session really went through the gap,
    // instead of finding the id in use again before it had looked.
    ASSERT_TRUE(loop.runUntil([&] { return goneSaid.load(); }, 30s)) << "the closed window was not noticed";
    EXPECT_TRUE(session.isRunning());
    window->openAgain(0x00FF00);
    // If the server had refused the new window, its id would still be 0 and the wait below would
    // run out for the wrong reason.
    ASSERT_EQ(window->id(), id);
    EXPECT_TRUE(loop.runUntil([&] { return lastCentreIs(collected, isGreen); }, 30s))
        << "the window opened again under its id is not captured";
    EXPECT_TRUE(session.isRunning());

    // Opened again while the session is stopped: the next start captures it.
    session.stop();
    // Closes the green window first, as it is still open, then creates the blue one under the same
    // id, all while the session is stopped.
    window->openAgain(0x0000FF);
    session.start();
    // Until a new picture arrives the newest one is still green, so an old picture can't satisfy
    // this.
    EXPECT_TRUE(loop.runUntil([&] { return lastCentreIs(collected, isBlue); }, 30s))
        << "a start after the window was opened again does not capture it";
}

TEST(ScreenCaptureSessionTest, ARestartedInputSendsItsLastPictureAgain) {
    SORVEN_REQUIRE_SERVICE(sessionHasX11(), "Xvfb (SORVEN_TEST_X11)");
    test::X11TestWindow blue("Blue capture", 200, 150, 0x0000FF, 600, 10);
    auto& loop = MainLoop::shared();
    ScreenCaptureSession session(MainLoop::shared(), ScreenCaptureSession::formFromSettings());
    session.switchInput(source(blue, 200, 150), shareable(blue, 200, 150));
    // An equal value (the window moved, its title changed) causes no work.
    session.switchInput(ScreenCaptureSessionInputType::window(blue.id(), "other", "x", Rect::make(50, 50, 200, 150)),
                        shareable(blue, 200, 150));
    // Still the name from the first call. The second value differs in name, owner and place and
    // yet counts as equal, so it was dropped whole and "other" was not taken over.
    EXPECT_EQ(session.currentInput().asWindow()->name, "w");
    Collected collected;
    auto sink = collect(session.output(), collected);
    session.start();
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= 3; }, 10s));
    session.stop();
    EXPECT_FALSE(session.isRunning());
    session.start();
    // Taken after start(), so a picture delivered within that call does not count towards the
    // three awaited. The window's content never changes, so they have to come without any new
    // drawing.
    const auto restarted = collected.size();
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= restarted + 3; }, 10s));
    EXPECT_TRUE(lastCentreIs(collected, isBlue));
}

TEST(ScreenCaptureSessionTest, LegacyWindowInputTakesFourStillsASecond) {
    SORVEN_REQUIRE_SERVICE(sessionHasX11(), "Xvfb (SORVEN_TEST_X11)");
    test::X11TestWindow green("Green legacy", 300, 200, 0x00FF00, 100, 350);
    auto& loop = MainLoop::shared();
    // The form is given directly, so the stored setting plays no part, and the cast below relies
    // on it.
    ScreenCaptureSession session(loop, ScreenCaptureSession::Form::legacy);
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
    // Kept to the end of the test, which is possible because the loop does not turn again.
    // Declared after the sink, the lock is released before the sink is destroyed.
    std::lock_guard lock(collected.mutex);
    const auto& last = *collected.last;
    // 1000 / 4000 is a quarter of a second, four pictures a second. Value and timescale are
    // compared one by one, so an equal time written as 1 / 4 would not pass.
    EXPECT_EQ(last.duration().value, 1000);
    EXPECT_EQ(last.duration().timescale, 4000);
    EXPECT_EQ(last.imageBuffer()->width(), 300);
    EXPECT_TRUE(isGreen(centre(*last.imageBuffer())));
}

TEST(ScreenCaptureSessionTest, LegacySwitchOfARunningSessionCapturesTheNewSource) {
    SORVEN_REQUIRE_SERVICE(sessionHasX11(), "Xvfb (SORVEN_TEST_X11)");
    // At 300 wide it can't be confused with the display at 1280, so the width of a picture tells
    // which source it came from.
    test::X11TestWindow window("Legacy switch", 300, 200, 0xFFFFFF, 700, 400);
    auto& loop = MainLoop::shared();
    ScreenCaptureSession session(loop, ScreenCaptureSession::Form::legacy);
    auto connection = X11Connection::open();
    std::string error;
    auto monitors = connection->monitors(error);
    ASSERT_TRUE(monitors && !monitors->empty()) << error;
    session.switchInputLegacy(ScreenCaptureSessionInputType::display(monitors->front().id));
    session.start();
    Collected collected;
    auto sink = collect(session.output(), collected);
    ASSERT_TRUE(loop.runUntil([&] { return collected.size() >= 2; }, 10s));
    EXPECT_EQ(collected.samples.back().width, 1280);

    // Switched while running, with no stop() or start() around it: the session has to change over
    // by itself.
    session.switchInputLegacy(source(window, 300, 200));
    EXPECT_TRUE(session.isRunning());
    const auto switched = collected.size();
    ASSERT_TRUE(loop.runUntil(
        [&] {
            std::lock_guard lock(collected.mutex);
            // A display picture that still arrives after the switch is 1280 wide and only prolongs
            // the wait. The vector is asked directly, since collected.size() would lock the mutex
            // held here a second time.
            return collected.samples.size() > switched && collected.samples.back().width == 300;
        },
        10s));
}

}  // namespace sorven
