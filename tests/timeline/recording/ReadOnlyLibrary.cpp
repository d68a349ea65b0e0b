// A library on a disk that refuses writes (a file system of the test's own,
// remounted read-only): a recording that cannot start fails, ends by itself
// and names the cause in the disk's own words; the application's mode goes
// back to live, the project's save reports the same cause, and once the
// disk takes writes again the next recording records. A library disk that
// goes away during a recording leaves its movie kept elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/wiring/RecordingFailureEndsRecordingState.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "tests/support/PrivateMounts.h"
#include "tests/timeline/recording/RecordingTestSupport.h"
#include "tests/tools/ToolProcess.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using Status = RecordingStatus;
namespace fs = std::filesystem;

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

bool pump(const std::function<bool()>& done) { return MainLoop::shared().runUntil(done, 60s); }

// A recording manager whose movies start at `temporaryFile`, fed by hand,
// the statuses it published kept, and the project context that makes new
// projects in `library`.
struct LibraryRecordings {
    LibraryRecordings(const fs::path& library, std::function<fs::path()> temporaryFile, fs::path keepFolder = {})
        : recordings(MainLoop::shared(), HostClock::shared(),
                     dependencies(std::move(temporaryFile), std::move(keepFolder))) {
        recordings.setFeeds(
            {raw.eraseToAnyPublisher(), network.eraseToAnyPublisher(), microphone.eraseToAnyPublisher()});
        watch = recordings.recordingStatusPublisher().sink([this](const std::optional<Status>& status) {
            std::lock_guard lock(statusesMutex);
            if (status) statuses.push_back(*status);
        });
        environment->newProjectURL = [library] { return library / "Project.sorven"; };
        recordings.answerFor(*environment);
    }

    // A saved project of one phone's scene, recording; nothing when it
    // could not be saved or the recording did not start.
    std::shared_ptr<Timeline> startPhoneRecording() {
        auto project = Timeline::make(environment);
        project->setScenes({test::cameraScene(test::phone("a"))});
        if (ProjectFileWriter::save(*project)) return nullptr;
        recordings.startRecording(project);
        if (!pump([&] { return recordings.recordingStatus() == Status::started; })) return nullptr;
        return project;
    }

    std::vector<Status> seen() {
        std::lock_guard lock(statusesMutex);
        return statuses;
    }

    static RecordingManager::Dependencies dependencies(std::function<fs::path()> temporaryFile, fs::path keepFolder) {
        RecordingManager::Dependencies dependencies;
        dependencies.recorderOptions.temporaryFile = std::move(temporaryFile);
        dependencies.recorderOptions.keepFolder = std::move(keepFolder);
        dependencies.recorderOptions.averageBitRate = [] { return 2'000'000; };
        return dependencies;
    }

    RecordingManager recordings;
    PassthroughSubject<RecordingFeeds::SourceFrame> raw, network;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;
    std::mutex statusesMutex;
    std::vector<Status> statuses;
    Cancellable watch;
    std::shared_ptr<ProjectContext> environment = ProjectContext::standalone();
};

TEST(ReadOnlyLibraryTest, AFailedRecordingEndsReturnsToLiveAndSaysWhyThenTheNextOneRecords) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root;
    test::TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(std::nullopt);
    const fs::path library = root / "library";
    test::ScratchMount disk(library);
    ASSERT_EQ(disk.error(), "");
    const fs::path processing = library / ".processing";
    fs::create_directories(processing);
    test::configureConstantsForTests();

    int temporaries = 0;
    LibraryRecordings rig(library, [&] { return processing / ("rec" + std::to_string(++temporaries) + ".mp4"); });
    RecordingManager& recordings = rig.recordings;

    TimelineManager::Dependencies timelineDependencies;
    timelineDependencies.context = rig.environment;
    timelineDependencies.recordingStatus = recordings.recordingStatusPublisher();
    auto timelines = std::make_unique<TimelineManager>(std::move(timelineDependencies), MainLoop::shared());
    TimelineManager& manager = *timelines;
    auto link = RecordingFailureEndsRecordingState::install(recordings.recordingStatusPublisher(), MainLoop::shared(),
                                                            [&] { return &manager; });
    const auto project = manager.currentTimeline();
    project->setScenes({test::cameraScene(test::phone("a"))});
    std::optional<std::error_code> saved;
    manager.saveCurrentTimeline([&](std::error_code error) { saved = error; });
    ASSERT_TRUE(pump([&] { return saved.has_value(); }));
    ASSERT_FALSE(*saved) << saved->message();

    ASSERT_TRUE(disk.setReadOnly(true));
    manager.setState(TimelineManager::State::recording);
    recordings.startRecording(project);
    ASSERT_TRUE(pump([&] {
        return recordings.recordingStatus() == Status::ended && manager.state() == TimelineManager::State::live;
    })) << "the failed recording did not end by itself and return to live";
    EXPECT_EQ(rig.seen(), (std::vector<Status>{Status::failed, Status::ended}));
    EXPECT_EQ(recordings.lastFailure().message(), "Read-only file system");
    EXPECT_EQ(recordings.recorderCount(), 0u);
    // The project is saved when the recording ends; that save fails alike.
    ASSERT_TRUE(pump([&] { return static_cast<bool>(manager.lastSaveError()); }));
    EXPECT_EQ(manager.lastSaveError().message(), "Read-only file system");

    // The disk takes writes again: the next Record records.
    ASSERT_TRUE(disk.setReadOnly(false));
    manager.setState(TimelineManager::State::recording);
    recordings.startRecording(project);
    ASSERT_TRUE(pump([&] { return recordings.recordingStatus() == Status::started; }));
    EXPECT_FALSE(recordings.lastFailure());
    for (int i = 0; i < 10; ++i)
        rig.network.send(
            std::make_pair(std::string("a"), test::picture(640, 360, static_cast<std::uint8_t>(i * 9),
                                                           MediaTime::fromInstant(HostClock::shared().now()))));
    recordings.stopRecording();
    manager.setState(TimelineManager::State::live);
    ASSERT_TRUE(pump([&] { return recordings.recordingStatus() == Status::ended && !manager.lastSaveError(); }));
    EXPECT_TRUE(fs::exists(project->mediaPathURL() / "ca.mp4"));
    ASSERT_EQ(project->clips().size(), 1u) << "only the second recording made a clip";
    EXPECT_TRUE(project->clips().front()->endTime);
    link.cancel();
    timelines.reset();
    MainLoop::shared().runFor(50ms);
}

TEST(ReadOnlyLibraryTest, TheRecordToolReportsTheFailureInTheSameWords) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir library;
    // The project is saved; only the movies' first folder refuses writes.
    test::ScratchMount processing(library / ".processing");
    ASSERT_EQ(processing.error(), "");
    ASSERT_TRUE(processing.setReadOnly(true));
    test::ToolProcess tool(SORVEN_TIMELINE_TOOL, {"record", "--library", library.path().string(), "--seconds", "30",
                                                  "--source", "display_1"});
    EXPECT_EQ(tool.waitForExit(std::chrono::seconds(120)), 1) << "a failed recording must not end as a success";
    EXPECT_TRUE(tool.waitForErrorText("The recording failed: Read-only file system", std::chrono::seconds(10)));
}

// Writes zeros until the disk refuses: what is left is none.
std::error_code fillDisk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {errno, std::generic_category()};
    const std::string chunk(64 * 1024, '\0');
    for (std::size_t size = chunk.size(); size > 0; size /= 2)
        while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
    return std::make_error_code(std::errc::no_space_on_device);
}

// The disk fills while the recording closes: the movie cannot be finished,
// and that is a failed recording (`failed` before `ended`, in the disk's own
// words), never a movie stored as good.
TEST(FullLibraryTest, ADiskThatFillsWhileTheRecordingClosesFailsTheRecording) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root;
    const fs::path library = root / "library";
    test::ScratchMount disk(library, "8m");
    ASSERT_EQ(disk.error(), "");
    const fs::path processing = library / ".processing";
    fs::create_directories(processing);
    test::configureConstantsForTests();

    LibraryRecordings rig(library, [processing] { return processing / "2026-01-01.mp4"; });
    RecordingManager& recordings = rig.recordings;
    const auto project = rig.startPhoneRecording();
    ASSERT_TRUE(project);
    const auto start = *recordings.startTime();
    // Half a second of noise (no slack in the file's last page holds it):
    // the fragment is still being gathered when the stop comes.
    for (int i = 0; i < 15; ++i)
        rig.network.send(std::make_pair(std::string("a"), test::picture(640, 360, static_cast<std::uint8_t>(i * 9),
                                                                        start + MediaTime::make(i, 30), true)));
    MainLoop::shared().runFor(std::chrono::milliseconds(500));
    fillDisk(library / "filler");
    recordings.stopRecording();
    ASSERT_TRUE(pump([&] { return recordings.recordingStatus() == Status::ended; }));
    EXPECT_EQ(rig.seen(), (std::vector<Status>{Status::started, Status::failed, Status::ended}));
    EXPECT_EQ(recordings.lastFailure().message(), "No space left on device");
    const auto movie = project->mediaPathURL() / "ca.mp4";
    EXPECT_TRUE(!fs::exists(movie) || test::probe(movie).is_object()) << "no movie that does not play is kept";
    EXPECT_FALSE(fs::exists(processing / "2026-01-01.mp4.recording"));
}

// The library's disk unmounted lazily while a movie is written on it: the
// writer goes on into the file it holds, the loss is told while recording,
// and the stop keeps the movie, whole and playable, in the folder for kept
// movies, fails the recording with words that say so, and makes nothing on
// the bare mount point. The pictures come as a camera gives them, one a
// frame's time; on a busy machine the writer drops those it cannot take
// yet, and says how many it wrote: the kept movie holds exactly those,
// among them some that came after the disk went.
TEST(GoneLibraryTest, AMovieWhoseDiskWentAwayIsKeptElsewhereAndNothingIsMadeInItsPlace) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root;
    const fs::path library = root / "library";
    auto disk = std::make_unique<test::ScratchMount>(library, "64m");
    ASSERT_EQ(disk->error(), "");
    const fs::path processing = library / ".processing";
    fs::create_directories(processing);
    test::configureConstantsForTests();

    const fs::path keptIn = root / "kept";
    LibraryRecordings rig(
        library, [processing] { return processing / "2026-01-01.mp4"; }, keptIn);
    RecordingManager& recordings = rig.recordings;
    std::vector<fs::path> told;
    std::mutex toldMutex;
    auto listen = recordings.destinationLostPublisher().sink([&](const fs::path& folder) {
        std::lock_guard lock(toldMutex);
        told.push_back(folder);
    });
    const auto project = rig.startPhoneRecording();
    ASSERT_TRUE(project);
    const auto start = *recordings.startTime();
    const auto recorder = recordings.recorder("a");
    ASSERT_TRUE(recorder);
    // Pictures one a frame's time, each taken in (written or dropped)
    // before the next, until `done` holds; false when it did not within
    // minutes.
    int sent = 0;
    const auto sendUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 3min;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            rig.network.send(std::make_pair(
                std::string("a"),
                test::picture(640, 360, static_cast<std::uint8_t>(sent * 9), start + MediaTime::make(sent, 30))));
            ++sent;
            if (!pump([&] { return recorder->pictureCounts().offered >= sent; })) return false;
            MainLoop::shared().runFor(33ms);
        }
        return true;
    };
    ASSERT_TRUE(sendUntil([&] {
        return fs::exists(processing / "2026-01-01.mp4") && recorder->pictureCounts().written > 0;
    })) << "no picture was written";
    ASSERT_EQ(::umount2(library.c_str(), MNT_DETACH), 0);
    ASSERT_TRUE(fs::is_empty(library));
    const auto writtenBefore = recorder->pictureCounts().written;
    EXPECT_TRUE(sendUntil([&] {
        std::lock_guard lock(toldMutex);
        return told == std::vector<fs::path>{keptIn};
    })) << "the loss was not told while recording";
    ASSERT_TRUE(sendUntil([&] { return recorder->pictureCounts().written > writtenBefore; }))
        << "no picture was written after the disk went";

    recordings.stopRecording();
    ASSERT_TRUE(pump([&] { return recordings.recordingStatus() == Status::ended; }));
    EXPECT_EQ(rig.seen(), (std::vector<Status>{Status::started, Status::failed, Status::ended}));
    EXPECT_EQ(recordings.lastFailure(), make_error_code(RecorderError::destinationGone));
    const auto kept = recordings.lastKeptAside();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front(), keptIn / (project->filePathURL()->stem().string() + " ca.mp4"));
    // Every picture read back: the movie plays to its end, and holds what
    // the recorder wrote, before the disk went and after.
    const auto counts = recordings.lastPictureCounts();
    EXPECT_EQ(counts.offered, sent);
    EXPECT_GT(counts.written, writtenBefore);
    const auto probed = test::probe(kept.front(), "-count_frames");
    const auto video = test::stream(probed, "video");
    ASSERT_TRUE(video.is_object()) << probed.dump();
    EXPECT_EQ(video.value("nb_read_frames", ""), std::to_string(counts.written))
        << counts.offered << " pictures offered; " << probed.dump();
    EXPECT_TRUE(fs::is_empty(library)) << "something was made on the disk underneath";
    listen.cancel();
}

// The same through the tool, with a library on a small disk that fills
// during the recording: "ok" is false with the reason, the exit status is
// not 0, and once there is room again no clip names a movie that does not play.
TEST(FullLibraryTest, TheRecordToolReportsAFullDiskAndLeavesNoClipThatDoesNotPlay) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::TempDir root;
    const fs::path library = root / "library";
    test::ScratchMount disk(library, "8m");
    ASSERT_EQ(disk.error(), "");
    std::optional<int> status;
    nlohmann::json answer;
    std::string package;
    {
        test::ToolProcess tool(SORVEN_TIMELINE_TOOL,
                               {"record", "--library", library.string(), "--seconds", "8", "--source", "display_1"});
        ASSERT_TRUE(tool.waitForErrorText("Sending", std::chrono::seconds(60)));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        fillDisk(library / "filler");
        status = tool.waitForExit(std::chrono::seconds(120));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const auto& event : tool.events())
            if (event.contains("ok")) answer = event;
        for (const auto& entry : fs::directory_iterator(library))
            if (entry.path().extension() == ".sorven") package = entry.path().string();
    }
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_EQ(answer.value("ok", true), false) << answer.dump();
    EXPECT_EQ(answer.value("error", ""), "No space left on device") << answer.dump();
    fs::remove(library / "filler");
    ASSERT_FALSE(package.empty());
    auto loaded = Timeline::load(package, ProjectContext::standalone());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Timeline>>(loaded));
    const auto timeline = std::get<std::shared_ptr<Timeline>>(loaded);
    for (const auto& clip : timeline->clips()) {
        if (clip->isAmbient()) continue;
        const auto movie = timeline->mediaFileURL(*clip);
        ASSERT_TRUE(movie);
        EXPECT_TRUE(fs::exists(*movie) && test::probe(*movie).is_object()) << *movie;
    }
}

}  // namespace
}  // namespace sorven
