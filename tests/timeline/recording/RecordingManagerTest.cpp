// The recording manager with real recorders and writers: which sources it
// records under which names, feeding, and that every stop ends the
// recording once with nothing left registered, whatever failed.
#include "kit/timeline/recording/RecordingManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Reactive.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "tests/timeline/recording/RecordingTestSupport.h"

namespace sorven {
namespace {

using Status = RecordingManager::Status;
using test::picture;

// Nine scenes give five ids. Display 1 opens the scene list yet comes last, because cameras go
// first; the cameras keep their scene order, the second "usb-cam" and the second display add
// nothing, and the scenes with no camera or an empty optional yield no id.
TEST(RecordingManagerTest, SourcesAreBaseLayersCamerasFirstEachOnce) {
    test::ProjectFolder project({
        test::screenScene(ScreenCaptureSessionInputType::display(1)),
        test::cameraScene(Camera::avCamera("usb-cam")),
        test::cameraScene(Camera::noCamera()),
        test::cameraScene(std::nullopt),
        test::cameraScene(Camera::avCamera("usb-cam")),
        test::cameraScene(Camera::setupCamera()),
        test::cameraScene(Camera::firstAvailableNetworkCamera()),
        test::screenScene(ScreenCaptureSessionInputType::display(1)),
        test::cameraScene(test::phone("9F1C")),
    });
    EXPECT_EQ(RecordingManager::sourceIDs(*project.timeline),
              (std::vector<std::string>{"usb-cam", "setup_camera", "first_network_camera", "9F1C", "display_1"}));

    // The file name is "c", the id with some bytes percent-encoded, then ".mp4". Slashes become
    // %2F, so an id such as "../x y" stays one name inside the folder instead of a path out of it.
    // Encoding goes byte by byte: the two UTF-8 bytes C3 A9 of one letter become %C3%A9, while
    // dots and hyphens stay as they are.
    const std::pair<std::string, std::string> names[] = {
        {"display_1", "cdisplay_1.mp4"},
        {"6F1D2C3B-0000-4000-8000-00000000ABCD", "c6F1D2C3B-0000-4000-8000-00000000ABCD.mp4"},
        {"/dev/video0", "c%2Fdev%2Fvideo0.mp4"},
        {"../x y", "c..%2Fx%20y.mp4"},
        {"caf\xC3\xA9", "ccaf%C3%A9.mp4"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(RecordingManager::recordingFileName(id), name) << id;
}

// A manager fed by hand, with every recorder's temporary file in the test's
// own ".processing" and a low bit rate.
struct ManagerFixture {
    // Declaration order matters: members are destroyed in reverse, so the subscription and the
    // manager go before the subjects and the project folder they use, and the counter outlives the
    // callback that writes to it.
    test::ProjectFolder project;
    PassthroughSubject<RecordingFeeds::SourceFrame> raw, network;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;
    // Replaceable by a test even after the manager exists, since the manager's option calls
    // through this member each time instead of holding a copy of it.
    std::function<std::filesystem::path()> temporary = [this] { return project.nextTemporary(); };
    std::unique_ptr<RecordingManager> manager;
    // How often the ended status was announced. It is never reset here, so a test that records
    // twice sets it to 0 before the second start.
    std::atomic<int> ended = 0;
    Cancellable watch;

    explicit ManagerFixture(std::vector<std::shared_ptr<Scene>> scenes) : project(std::move(scenes)) {
        RecordingManager::Dependencies dependencies;
        // Captures the fixture, not the current function, so a later assignment to `temporary`
        // takes effect at the next request for a file.
        dependencies.recorderOptions.temporaryFile = [this] { return temporary(); };
        dependencies.recorderOptions.averageBitRate = [] { return 2'000'000; };
        manager = std::make_unique<RecordingManager>(MainLoop::shared(), HostClock::shared(), dependencies);
        manager->setFeeds({raw.eraseToAnyPublisher(), network.eraseToAnyPublisher(), microphone.eraseToAnyPublisher()});
        watch = manager->recordingStatusPublisher().sink([this](const std::optional<Status>& status) {
            if (status == Status::ended) ++ended;
        });
    }

    // Read from the same host clock the manager was given, so that the stamps of fed samples can
    // be compared with the recording's start time.
    MediaTime now() const { return MediaTime::fromInstant(HostClock::shared().now()); }
    // Runs the main loop while waiting, so work posted to it can make `done` true; after 60
    // seconds the wait gives up and the caller's assertion fails.
    bool runUntil(const std::function<bool()>& done) {
        return MainLoop::shared().runUntil(done, std::chrono::seconds(60));
    }
    // Waits for some status, not for started: a failed start also ends the wait, and so may the
    // ended status of an earlier recording. Tests therefore check for the status they need
    // afterwards.
    void start() {
        manager->startRecording(project.timeline);
        ASSERT_TRUE(runUntil([&] { return manager->recordingStatus().has_value(); }));
    }
    void stopAndWaitForTheEnd() {
        manager->stopRecording();
        // Exactly one, not at least one: a counter left over from an earlier recording, or a
        // second announcement that arrives before the check, makes this time out.
        ASSERT_TRUE(runUntil([&] { return ended == 1; }));
    }
    // Each round sends one picture and 1600 samples of tone at 48 kHz, a thirtieth of a second,
    // under the same time stamp. The loop does not sleep, so the stamps lie as close together as
    // the loop runs, not a frame apart. The tone goes out whatever the id, even one without a
    // recorder.
    void feed(const std::string& id, int frames, bool noisy = false) {
        for (int i = 0; i < frames; ++i) {
            const auto time = now();
            // The grey level steps by 7 and wraps in eight bits: round 36 gives 252, round 37
            // gives 259 - 256 = 3.
            raw.send(std::make_pair(id, picture(640, 360, static_cast<std::uint8_t>(i * 7), time, noisy)));
            microphone.send(test::tone(48000, 1600, time, i * 1600));
        }
    }
};

TEST(RecordingManagerTest, RecordsEverySourceIntoMediaAndEnds) {
    ManagerFixture fixture(
        {test::cameraScene(Camera::avCamera("usb-cam")), test::screenScene(ScreenCaptureSessionInputType::display(1))});
    auto& manager = *fixture.manager;
    // An earlier recording of the screen keeps its name.
    std::filesystem::create_directories(fixture.project.media());
    // Takes the screen's plain name before the start, which is why its recorder is expected to
    // choose the "001_" prefix while the camera's name stays unprefixed.
    std::ofstream(fixture.project.media() / "cdisplay_1.mp4") << "earlier";
    const auto clipsBefore = fixture.project.timeline->clips();
    // A new project must hold its one ambient clip here, or the check for an empty clip list after
    // the start would prove nothing.
    ASSERT_EQ(clipsBefore.size(), 1u);
    ASSERT_TRUE(clipsBefore[0]->isAmbient());

    // Frames before the start are not written.
    fixture.feed("usb-cam", 2);
    fixture.start();
    EXPECT_TRUE(fixture.project.timeline->clips().empty()) << "ambient clips go when a recording starts";
    EXPECT_EQ(manager.recordingStatus(), Status::started);
    EXPECT_TRUE(manager.isRecording());
    ASSERT_TRUE(manager.startTime());
    ASSERT_EQ(manager.recorderCount(), 2u);
    const auto camera = manager.recorder("usb-cam");
    const auto screen = manager.recorder("display_1");
    ASSERT_TRUE(camera && screen);
    EXPECT_EQ(camera->destinationFilePathURL().filename(), "cusb-cam.mp4");
    EXPECT_EQ(screen->destinationFilePathURL().filename(), "001_cdisplay_1.mp4");

    // A second start while recording changes nothing.
    manager.startRecording(fixture.project.timeline);
    // Lets anything the second start has queued on the main loop run first; comparing the recorder
    // before that could miss a replacement still to come.
    MainLoop::shared().processPending();
    EXPECT_EQ(manager.recorder("usb-cam"), camera);

    fixture.feed("usb-cam", 10);
    fixture.feed("display_1", 10);
    // No scene has this source, so no recorder exists for it; its pictures must neither create one
    // nor disturb the two that run.
    fixture.feed("unknown-source", 3);
    // The same id arrives by the network feed as well, which adds one possible picture to the
    // camera's ten.
    fixture.network.send(std::make_pair(std::string("usb-cam"), picture(640, 360, 9, fixture.now())));
    fixture.stopAndWaitForTheEnd();
    EXPECT_EQ(manager.recordingStatus(), Status::ended);
    EXPECT_EQ(manager.recorderCount(), 0u);
    EXPECT_TRUE(manager.startTime()) << "kept after the stop";
    // After the stop nothing reaches a recorder.
    fixture.feed("usb-cam", 2);

    for (const auto& name : {"cusb-cam.mp4", "001_cdisplay_1.mp4"}) {
        SCOPED_TRACE(name);
        // Makes ffprobe decode and count the frames; without the option there is no
        // nb_read_frames, and the fallback "0" below would fail the lower bound.
        const auto probed = test::probe(fixture.project.media() / name, "-count_frames");
        const auto video = test::stream(probed, "video");
        EXPECT_EQ(video["codec_name"], "hevc");
        // The pictures fed are 640 by 360, so the movie's size is the recorder's choice and not
        // the source's.
        EXPECT_EQ(video["width"], 1920);
        // At most 10 raw pictures plus 1 from the network feed. The two sent before the start or
        // the two after the stop would exceed this if all were kept. The lower bound is only 1
        // because a busy writer may drop pictures.
        EXPECT_LE(std::stoi(video.value("nb_read_frames", "0")), 11);
        EXPECT_GE(std::stoi(video.value("nb_read_frames", "0")), 1);
        EXPECT_EQ(test::stream(probed, "audio")["channels"], 2);
    }
    EXPECT_EQ(fixture.project.filesIn(fixture.project.processing), 0u);
}

TEST(RecordingManagerTest, WithoutSourcesStartsAndEndsAtOnce) {
    ManagerFixture fixture({test::cameraScene(Camera::noCamera())});
    fixture.start();
    EXPECT_EQ(fixture.manager->recordingStatus(), Status::started);
    EXPECT_EQ(fixture.manager->recorderCount(), 0u);
    fixture.manager->stopRecording();
    // Checked with no main loop run in between: with no recorder to wait for, the stop itself must
    // announce the end before it returns.
    EXPECT_EQ(fixture.manager->recordingStatus(), Status::ended);
    EXPECT_EQ(fixture.ended, 1);
    EXPECT_FALSE(std::filesystem::exists(fixture.project.media()) &&
                 fixture.project.filesIn(fixture.project.media()) > 0);
}

TEST(RecordingManagerTest, EveryStopEndsOnceWithNothingLeftRegistered) {
    struct Case {
        const char* name;
        // Runs with the recording started; sources "a" (phone) and "display_1".
        std::function<void(ManagerFixture&)> during;
        std::optional<Status> statusBeforeStop;
    };
    const Case cases[] = {
        {"a writer fails while recording",
         [](ManagerFixture& f) {
             // Writes beyond 256 KiB fail while this object lives, which is until the lambda
             // returns. Large noisy pictures compress badly and so reach the limit soon.
             test::FileSizeLimit limit(256 * 1024);
             int frame = 0;
             EXPECT_TRUE(test::eventually(
                 [&] {
                     const auto time = f.now();
                     f.network.send(std::make_pair(std::string("a"), picture(1920, 1080, frame++, time, true)));
                     return f.manager->recordingStatus() == Status::failed;
                 },
                 std::chrono::seconds(60)));
         },
         Status::failed},
        {"a destination is taken",
         [](ManagerFixture& f) {
             f.feed("display_1", 3);
             // The name was free when the recorder chose it and is taken only now, so the clash
             // shows when the movie is to be moved into place.
             std::ofstream(f.manager->recorder("display_1")->destinationFilePathURL()) << "x";
         },
         Status::started},
        {"nothing happens", [](ManagerFixture&) {}, Status::started},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerFixture fixture(
            {test::cameraScene(test::phone("a")), test::screenScene(ScreenCaptureSessionInputType::display(1))});
        fixture.start();
        // An ofstream creates no folders, so without this the case that occupies a destination
        // could write nothing and test nothing.
        std::filesystem::create_directories(fixture.project.media());
        c.during(fixture);
        EXPECT_EQ(fixture.manager->recordingStatus(), c.statusBeforeStop);
        fixture.stopAndWaitForTheEnd();
        EXPECT_EQ(fixture.manager->recordingStatus(), Status::ended);
        EXPECT_EQ(fixture.manager->recorderCount(), 0u);
        // A failed recording can also end by itself, so the stop may meet an end already under
        // way. Running the loop once more lets a second announcement, if queued, reach the
        // counter.
        MainLoop::shared().processPending();
        EXPECT_EQ(fixture.ended, 1) << "ended once";
    }
}

TEST(RecordingManagerTest, AWriterThatFailsWhileRecordingEndsTheRecordingByItselfAndSaysWhy) {
    // Nobody stops it: a failed recording must not wait for a stop, or the
    // next start is refused as "already running".
    ManagerFixture fixture(
        {test::cameraScene(test::phone("a")), test::screenScene(ScreenCaptureSessionInputType::display(1))});
    fixture.start();
    ASSERT_EQ(fixture.manager->recordingStatus(), Status::started);
    EXPECT_FALSE(fixture.manager->lastFailure());
    {
        // Limited to this block, so that the second recording below can write its files in full.
        test::FileSizeLimit limit(256 * 1024);
        int frame = 0;
        // The condition does the feeding too: each poll sends one more picture while the status is
        // started, then only waits for the end to be announced.
        ASSERT_TRUE(fixture.runUntil([&] {
            if (fixture.manager->recordingStatus() == Status::started)
                fixture.network.send(
                    std::make_pair(std::string("a"), picture(1920, 1080, frame++, fixture.now(), true)));
            return fixture.ended == 1;
        }));
    }
    EXPECT_EQ(fixture.manager->recordingStatus(), Status::ended);
    // Compares the texts, so the failure may come from another error category than the generic
    // one.
    EXPECT_EQ(fixture.manager->lastFailure().message(), std::make_error_code(std::errc::file_too_large).message());
    EXPECT_EQ(fixture.manager->recorderCount(), 0u);
    // The other source's movie was finished and kept.
    EXPECT_TRUE(std::filesystem::exists(fixture.project.media() / "cdisplay_1.mp4"));

    fixture.ended = 0;
    fixture.start();
    // The ended status of the first recording may already have satisfied the wait in `start`, so
    // started is awaited explicitly.
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.manager->recordingStatus() == Status::started; }));
    EXPECT_FALSE(fixture.manager->lastFailure());
    fixture.stopAndWaitForTheEnd();
}

TEST(RecordingManagerTest, FailedStartsCountAsFinishedAndLeaveNothingBehind) {
    // The first recording cannot create the camera's writer and cannot
    // start the screen's; a later recording of the screen alone must neither
    // wait for nor restart the old recorders.
    ManagerFixture fixture(
        {test::cameraScene(test::phone("a")), test::screenScene(ScreenCaptureSessionInputType::display(1))});
    int asked = 0;
    fixture.temporary = [&] {
        ++asked;
        // The requests come in recorder order, cameras first: the first path, the phone's, already
        // holds a file, the second lies in a folder that does not exist, and later ones are
        // usable.
        if (asked == 1) {
            std::ofstream(fixture.project.processing / "taken.mp4") << "x";
            return fixture.project.processing / "taken.mp4";
        }
        if (asked == 2) return fixture.project.processing / "missing" / "rec.mp4";
        return fixture.project.nextTemporary();
    };
    fixture.start();
    EXPECT_EQ(fixture.manager->recordingStatus(), Status::failed);
    fixture.stopAndWaitForTheEnd();
    EXPECT_EQ(fixture.manager->recorderCount(), 0u);

    // Only the screen remains, so a recorder count of 1 and no recorder "a" show that the failed
    // ones were dropped.
    fixture.project.timeline->setScenes({test::screenScene(ScreenCaptureSessionInputType::display(1))});
    fixture.ended = 0;
    fixture.start();
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.manager->recordingStatus() == Status::started; }));
    EXPECT_EQ(fixture.manager->recorderCount(), 1u);
    EXPECT_FALSE(fixture.manager->recorder("a"));
    fixture.feed("display_1", 3);
    fixture.stopAndWaitForTheEnd();
    EXPECT_EQ(fixture.manager->recorderCount(), 0u);
    // The name without a numeric prefix also shows that the failed first attempt left no file in
    // its place.
    EXPECT_TRUE(std::filesystem::exists(fixture.project.media() / "cdisplay_1.mp4"));
    EXPECT_FALSE(std::filesystem::exists(fixture.project.media() / "ca.mp4"));
}

TEST(RecordingManagerTest, AnEndedRecordingKeepsNoRecorderOrWriterAlive) {
    // Each recorder owns its writer's encoders (tens of megabytes at 1080p):
    // one kept after its recording's end is memory every recording adds.
    ManagerFixture fixture(
        {test::cameraScene(Camera::avCamera("usb-cam")), test::screenScene(ScreenCaptureSessionInputType::display(1))});
    // Twice, so that something held until the next start, or added by each recording, would show
    // as well.
    for (int recording = 1; recording <= 2; ++recording) {
        SCOPED_TRACE(recording);
        fixture.ended = 0;
        fixture.start();
        ASSERT_EQ(fixture.manager->recordingStatus(), Status::started);
        // Weak references only: a shared one held by the test would itself keep the recorder alive
        // and the wait below would never succeed.
        const std::weak_ptr<Recorder> recorders[] = {fixture.manager->recorder("usb-cam"),
                                                     fixture.manager->recorder("display_1")};
        // Proves both recorders existed, since an empty weak pointer counts as expired and would
        // pass the final check.
        ASSERT_FALSE(recorders[0].expired() || recorders[1].expired());
        fixture.feed("usb-cam", 5);
        fixture.feed("display_1", 5);
        fixture.stopAndWaitForTheEnd();
        // The writers' threads let go of their last references right after
        // the end is announced.
        EXPECT_TRUE(fixture.runUntil([&] {
            return std::all_of(std::begin(recorders), std::end(recorders), [](const auto& r) { return r.expired(); });
        })) << "a recorder outlived its recording";
    }
}

}  // namespace
}  // namespace sorven
