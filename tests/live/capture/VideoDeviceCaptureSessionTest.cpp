// Camera sessions on fake cameras: pictures, the running state, switching
// cameras, a camera that cannot be attached, a camera unplugged while
// running, vision before publishing, and late pictures dropped.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "kit/core/Log.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/live/capture/SimpleCaptureSession.h"
#include "kit/live/capture/VideoDeviceCaptureSession.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Uuid.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// A camera of its own per test, unplugged at the end.
struct PluggedCamera {
    // The fresh UUID in the id keeps cameras apart, since tests plug theirs into one shared
    // FakeCameras. The check is an EXPECT because GoogleTest's ASSERT macros return from the
    // function, which a constructor does not allow.
    explicit PluggedCamera(int width = 320, int height = 240) : id("fake-" + makeUuidString()) {
        EXPECT_TRUE(FakeCameras::shared().plug({id, {}, width, height}));
    }
    ~PluggedCamera() { FakeCameras::shared().unplug(id); }
    // Looks the camera up by id in the current device list. When it is no longer listed, a device
    // built by hand with the same id takes its place, so the caller still gets an input naming
    // this camera.
    CaptureDeviceInput input() const {
        auto devices = FakeCameras::shared().devices();
        auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.uniqueID == id; });
        CaptureDevice device = it != devices.end() ? *it : CaptureDevice{id,   id,
                                                                         "",   CaptureMediaType::video,
                                                                         true, CaptureDevice::Backend::fake};
        return *CaptureDeviceInput::make(device);
    }
    std::string id;
};

// What a session published, recorded on its thread.
struct Pictures {
    // Guards the fields below, which the publishing thread writes while the test thread reads.
    // Code that reads outputs or threads directly has to hold it too.
    std::mutex mutex;
    std::vector<VideoDeviceCaptureSession::VideoOutput> outputs;
    std::vector<std::string> threads;
    int nothing = 0;

    // Empty publications are only counted. For a picture, the output and the name of the calling
    // thread are added under one lock, so both vectors stay the same length and equal indexes
    // belong together.
    void record(const std::optional<VideoDeviceCaptureSession::VideoOutput>& output) {
        std::lock_guard lock(mutex);
        if (!output) {
            ++nothing;
            return;
        }
        outputs.push_back(*output);
        // A Linux thread name has at most 15 characters, which with the terminating zero fills
        // these 16 bytes.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threads.emplace_back(name);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return outputs.size();
    }
    // The empty string stands both for no picture yet and for a last picture without a camera, so
    // comparing with a real id is false in either case.
    std::string lastDevice() {
        std::lock_guard lock(mutex);
        return outputs.empty() || !outputs.back().captureDevice ? "" : outputs.back().captureDevice->uniqueID;
    }
};

// The message has to match in full, not just contain the text, and the level has to be the same.
bool logged(const std::vector<Log::Entry>& entries, Log::Level level, const std::string& text) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Log::Entry& e) { return e.level == level && e.message == text; });
}

// Collects the log entries published during a test, so that a test can wait for a message or check
// it afterwards.
class VideoDeviceCaptureSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::configureConstantsForTests(); }
    void SetUp() override {
        logs = Log::logs().sink([this](const Log::Entry& e) {
            std::lock_guard lock(logMutex);
            entries.push_back(e);
        });
    }
    // Returns a copy made under the lock, so the caller can search it while other threads go on
    // logging.
    std::vector<Log::Entry> logEntries() {
        std::lock_guard lock(logMutex);
        return entries;
    }

    std::mutex logMutex;
    std::vector<Log::Entry> entries;
    // Declared after the mutex and the entries, so it is destroyed before them: its sink writes to
    // both.
    Cancellable logs;
};

TEST_F(VideoDeviceCaptureSessionTest, DeliversFullRangePicturesTaggedWithTheirCameraOnItsQueue) {
    // Declared before the session, so on leaving the test the session is destroyed first and the
    // camera is unplugged after it.
    PluggedCamera camera;
    VideoDeviceCaptureSession session(FakeCameras::shared(), MainLoop::shared());
    Pictures pictures;
    // Has no lock, unlike pictures: it is read just once, before the session starts.
    std::vector<bool> outputValues;
    auto outputs = session.output().sink([&](const auto& sample) { outputValues.push_back(sample.has_value()); });
    auto recorded = session.videoOutputPublisher().sink([&](const auto& output) { pictures.record(output); });
    EXPECT_TRUE(outputValues.empty());  // nothing before the first picture, and no replay
    EXPECT_FALSE(session.isRunning());

    session.switchVideoInput(camera.input());
    session.start();
    ASSERT_TRUE(test::eventually([&] { return session.isRunning() && pictures.count() >= 3; }));
    {
        // The session is still running here. Without the lock a new picture could grow the vector,
        // and move its elements, in the middle of the loop.
        std::lock_guard lock(pictures.mutex);
        for (const auto& output : pictures.outputs) {
            const auto& picture = *output.sampleBuffer.imageBuffer();
            EXPECT_EQ(picture.pixelFormat(), PixelFormat::nv12FullRange);
            EXPECT_EQ(picture.size(), (Size<std::int64_t>{320, 240}));
            EXPECT_EQ(picture.colorDescription().range, ColorRange::full);
            EXPECT_TRUE(picture.isGpuCompatible());
            EXPECT_TRUE(output.sampleBuffer.presentationTimeStamp().isValid());
            ASSERT_TRUE(output.captureDevice);
            EXPECT_EQ(output.captureDevice->uniqueID, camera.id);
        }
        // The thread name is the queue label without "co.sorven.", cut to 15 bytes.
        EXPECT_EQ(pictures.threads.front(), "CaptureSession.");
    }
    const std::string prefix = "co.sorven.CaptureSession.";
    ASSERT_TRUE(session.queueLabel().starts_with(prefix));
    // What follows the prefix has to parse as a UUID in full; a label with anything after the UUID
    // would not do.
    EXPECT_TRUE(parseUuid(session.queueLabel().substr(prefix.size())));

    session.stop();
    ASSERT_TRUE(test::eventually([&] { return !session.isRunning(); }));
    // Taken only once the session reports that it is not running. From here the count must stay
    // exactly the same, so even one late picture fails the test.
    const auto stoppedAt = pictures.count();
    std::this_thread::sleep_for(300ms);  // long enough for several pictures at 30 a second
    EXPECT_EQ(pictures.count(), stoppedAt);
    EXPECT_TRUE(session.videoOutput());  // the last picture stays
}

TEST_F(VideoDeviceCaptureSessionTest, StartAndStopAreSafeInAnyState) {
    PluggedCamera camera;
    VideoDeviceCaptureSession session(FakeCameras::shared(), MainLoop::shared());
    session.stop();   // idle: nothing scheduled
    session.start();  // no camera yet: runs, shows nothing
    session.start();
    ASSERT_TRUE(test::eventually([&] { return session.isRunning(); }));
    // Subscribed once the session already runs without a camera, so the twenty pictures awaited
    // below can only come from the camera attached after start().
    Pictures pictures;
    auto recorded = session.videoOutputPublisher().sink([&](const auto& output) { pictures.record(output); });
    session.updateFPS(FPS::idle);  // ignored by cameras
    session.switchVideoInput(camera.input());
    ASSERT_TRUE(test::eventually([&] { return pictures.count() >= 20; }));
    session.stop();
    session.stop();
    ASSERT_TRUE(test::eventually([&] { return !session.isRunning(); }));
}

TEST_F(VideoDeviceCaptureSessionTest, SwitchingCamerasWhileRunningTagsLaterPicturesWithTheNewOne) {
    // The sizes differ (320x240 and 160x120) so that the width checked at the end tells which
    // camera the last picture came from.
    PluggedCamera first, second(160, 120);
    VideoDeviceCaptureSession session(FakeCameras::shared(), MainLoop::shared());
    // A plain int, read straight after each switch: the test counts on the publisher calling the
    // sink before switchVideoInput returns.
    int inputs = 0;
    auto watched = session.videoDeviceInputPublisher().sink([&](const auto&) { ++inputs; });
    Pictures pictures;
    auto recorded = session.videoOutputPublisher().sink([&](const auto& output) { pictures.record(output); });
    session.switchVideoInput(first.input());
    session.switchVideoInput(first.input());  // the same camera: nothing changes
    EXPECT_EQ(inputs, 2);                     // the initial value and one switch
    session.start();
    ASSERT_TRUE(test::eventually([&] { return pictures.lastDevice() == first.id; }));

    session.switchVideoInput(second.input());
    EXPECT_EQ(inputs, 3);
    ASSERT_TRUE(test::eventually([&] { return pictures.lastDevice() == second.id; }));
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(session.videoOutput()->sampleBuffer.imageBuffer()->width(), 160);
}

TEST_F(VideoDeviceCaptureSessionTest, ACameraThatCannotBeAttachedLeavesTheSessionWithoutOne) {
    PluggedCamera working;
    // Held by pointer so that the test can unplug it at a chosen moment, before the scope ends.
    auto gone = std::make_unique<PluggedCamera>();
    // Taken while the camera is still plugged in, so it describes a device that was really listed.
    const auto goneInput = gone->input();
    gone.reset();  // unplugged before the switch
    VideoDeviceCaptureSession session(FakeCameras::shared(), MainLoop::shared());
    Pictures pictures;
    auto recorded = session.videoOutputPublisher().sink([&](const auto& output) { pictures.record(output); });
    session.switchVideoInput(working.input());
    session.start();
    ASSERT_TRUE(test::eventually([&] { return pictures.count() >= 2; }));

    // A failed switch does not fall back to the working camera: the session ends up with no input,
    // and the error names the camera that was refused.
    session.switchVideoInput(goneInput);
    EXPECT_FALSE(session.videoDeviceInput());
    EXPECT_TRUE(
        logged(logEntries(), Log::Level::error, "Error can't add video device input: " + goneInput.description()));
    const auto before = pictures.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(pictures.count(), before + 1);  // at most one already on its way

    // Switching back is a real switch, not "the same camera": pictures again.
    session.switchVideoInput(working.input());
    ASSERT_TRUE(session.videoDeviceInput());
    ASSERT_TRUE(test::eventually([&] { return pictures.count() >= before + 5; }));
}

TEST_F(VideoDeviceCaptureSessionTest, ACameraUnpluggedWhileRunningEndsItsStreamNotTheProcess) {
    auto camera = std::make_unique<PluggedCamera>();
    // The id and the input are copied out because the camera object is destroyed halfway through,
    // while both are needed afterwards.
    const auto id = camera->id;
    const auto input = camera->input();
    VideoDeviceCaptureSession session(FakeCameras::shared(), MainLoop::shared());
    Pictures pictures;
    auto recorded = session.videoOutputPublisher().sink([&](const auto& output) { pictures.record(output); });
    session.switchVideoInput(input);
    session.start();
    ASSERT_TRUE(test::eventually([&] { return pictures.count() >= 2; }));
    camera.reset();
    // The warning marks the end of the stream. Counting before it appeared could miss pictures
    // still on their way and break the exact comparison below.
    ASSERT_TRUE(test::eventually(
        [&] { return logged(logEntries(), Log::Level::warning, "Camera " + id + " stopped: device vanished"); }));
    const auto after = pictures.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pictures.count(), after);

    // Plugged in again, the session picks it up when started again.
    ASSERT_TRUE(FakeCameras::shared().plug({id, {}, 320, 240}));
    // Losing the camera did not stop the session, so it is stopped first, and the wait makes sure
    // the stop has taken effect before start() is called.
    session.stop();
    ASSERT_TRUE(test::eventually([&] { return !session.isRunning(); }));
    session.start();
    ASSERT_TRUE(test::eventually([&] { return pictures.count() >= after + 3; }));
    // The PluggedCamera that owned this id is gone, so the camera plugged in again has to be
    // removed by hand.
    FakeCameras::shared().unplug(id);
}

TEST_F(VideoDeviceCaptureSessionTest, VisionResultsArePublishedBeforeTheirPicture) {
    // Answers each request with a fixed result, so the order of publications depends on neither
    // models nor picture content.
    struct OneFace final : VisionAnalyzer {
        bool hasFaceRequest() override { return true; }
        bool hasPersonSegmentationRequest() override { return true; }
        VisionOutcome<FaceObservations> detectFaces(const PixelBuffer&) override {
            return {FaceObservations{{Rect::make(0.4, 0.4, 0.2, 0.2), 0.9f}}, std::nullopt};
        }
        VisionOutcome<PixelBuffer> segmentPerson(const PixelBuffer& p) override {
            return {PixelBuffer::create(PixelFormat::oneComponent16Half, p.width(), p.height()), std::nullopt};
        }
    };
    PluggedCamera camera;
    VideoDeviceCaptureSession session(
        FakeCameras::shared(),
        std::make_unique<VisionManager>([] { return std::make_unique<OneFace>(); }, [] { return true; },
                                        HostClock::shared(), nullptr, VisionManager::Queues{MainLoop::shared()}));
    session.visionManager().setShouldDetectFaces(true);
    session.visionManager().setShouldGeneratePersonSegmentationMask(true);
    std::mutex mutex;
    std::vector<std::string> order;
    // All three sinks write to one list under one lock, which is what makes their relative order
    // visible.
    auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    CancellableSet subscriptions;
    subscriptions.insert(session.visionManager().faceObservationsPublisher().sink([&](const auto&) { note("faces"); }));
    subscriptions.insert(
        session.visionManager().personSegmentationMaskPublisher().sink([&](const auto&) { note("mask"); }));
    subscriptions.insert(session.output().sink([&](const auto&) { note("picture"); }));
    session.switchVideoInput(camera.input());
    session.start();
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return order.size() >= 5;
    }));
    // Ends the three subscriptions before the list is read below without the lock.
    subscriptions.cancelAll();
    session.stop();
    // Faces appear once because face requests are limited to about four a second, some 250 ms
    // apart, while the second picture follows the first after about 33 ms. The mask is made for
    // both pictures, and each time comes before its picture.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5),
              (std::vector<std::string>{"faces", "mask", "picture", "mask", "picture"}));
}

TEST_F(VideoDeviceCaptureSessionTest, LatePicturesAreDroppedNotQueued) {
    PluggedCamera camera(640, 480);
    VideoDeviceCaptureSession session(FakeCameras::shared(), MainLoop::shared());
    std::mutex mutex;
    std::vector<Duration> ages;
    // A consumer four times slower than the camera. Were pictures queued,
    // each would wait about 100 ms longer than the one before (the last six
    // of twelve 0.6-1.1 s); dropped, every picture handed over is a fresh
    // one. The median leaves room for a stalled thread on a loaded machine.
    auto slow = session.output().dropFirst().sink([&](const std::optional<SampleBuffer>& sample) {
        // The age is the host clock now minus the picture's timestamp, converted from seconds to
        // nanoseconds. This works because the fake camera stamps its pictures with the same clock.
        const auto age = Duration(HostClock::nanoseconds() -
                                  static_cast<std::int64_t>(sample->presentationTimeStamp().seconds() * 1e9));
        {
            std::lock_guard lock(mutex);
            ages.push_back(age);
        }
        // Sleeps after the lock is released, so the waiting test thread can read the count
        // meanwhile.
        std::this_thread::sleep_for(130ms);
    });
    session.switchVideoInput(camera.input());
    session.start();
    ASSERT_TRUE(test::eventually(
        [&] {
            std::lock_guard lock(mutex);
            return ages.size() >= 12;
        },
        20s));
    session.stop();
    slow.cancel();
    std::lock_guard lock(mutex);
    // Leaves out the first six, when a queue would still be short and the ages would look fresh
    // either way.
    std::vector<Duration> lastSix(ages.end() - 6, ages.end());
    // Puts the fourth smallest of the six at index 3. With ages of 40, 50, 60, 70, 500 and 600 ms
    // it is 70, so two stalled pictures do not fail the test, but three do.
    std::nth_element(lastSix.begin(), lastSix.begin() + 3, lastSix.end());
    EXPECT_LT(lastSix[3], 300ms);
    auto pool = PixelBufferPool::shared({640, 480}, pixelFormatCode(PixelFormat::nv12FullRange));
    ASSERT_TRUE(pool);
    // A queue would also show here, as every waiting picture keeps its buffer out of the pool.
    EXPECT_LE(pool->outstanding(), 3u);
}

TEST_F(VideoDeviceCaptureSessionTest, ASimpleSessionStartsOnItsOwn) {
    PluggedCamera camera(160, 120);
    // There is no start() before the wait for pictures: constructing the session is enough.
    auto session = std::make_unique<SimpleCaptureSession>(camera.input().device(), FakeCameras::shared());
    std::atomic<int> pictures{0};
    auto recorded = session->sampleBufferPublisher().sink([&](const auto& sample) {
        if (sample && sample->imageBuffer()->pixelFormat() == PixelFormat::nv12FullRange) ++pictures;
    });
    ASSERT_TRUE(test::eventually([&] { return pictures >= 3; }));
    EXPECT_TRUE(session->isRunning());
    session->stop();
    // Checked at once, without waiting: for this session stop() and start() change the running
    // state before they return.
    EXPECT_FALSE(session->isRunning());
    session->start();
    EXPECT_TRUE(session->isRunning());
    session.reset();  // stops the camera
}

}  // namespace
}  // namespace sorven
