// The timeline manager headless: the first launch and a broken last
// project, a recording driven by the recording status on a virtual clock
// and read back by Python, moving the open package, scrubbing around
// playback, the scene shown while replaying, and the save's results
// (a failing write, overlay images with equal contents).
#include "kit/timeline/TimelineManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "FakeAssetPlayers.h"
#include "TimelineTestSupport.h"
#include "kit/core/Log.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// Runs a timeline manager on the process's shared main loop and checks what reaches the disk, the
// settings and the fake players. A test calls make(), then publishes a recording status or calls
// the manager, and pumps the loop until the effect shows, because saves and status changes arrive
// there and not within the call. The surroundings, the status and the players belong to the
// fixture and are shared with the manager, which is therefore dropped before them. save() uses the
// current manager and so needs make() first.
std::shared_ptr<Scene> managerCameraScene(const std::string& title, const std::string& uniqueID) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::avCamera(uniqueID))));
    return scene;
}

using test::readFile;

// Returns whether the condition came true; callers assert on that. The 20 seconds are a limit for
// slow machines, not a delay, as the loop stops once the condition holds.
bool pump(const std::function<bool()>& done) { return MainLoop::shared().runUntil(done, 20s); }

class TimelineManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings file of this process, private to the test.
        static test::TempDir config;
        // The folder is static, so this path stays valid from one test to the next. The stored
        // path is cleared below because the settings would otherwise carry the last test's project
        // into this one.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        PersistentSettings::lastOpenedTimelinePath().setWrappedValue(std::nullopt);
        surroundings.newProject = folder / "New.sorven";
        surroundings.recorders = {{"cam-a", folder / "ccam-a.mp4"}, {"cam-b", folder / "ccam-b.mp4"}};
    }
    void TearDown() override {
        // The manager goes first because its filmstrip callback refers to this fixture.
        manager.reset();
        // Saves still queued report on the main loop; let them finish here.
        MainLoop::shared().runFor(50ms);
    }

    // Builds a manager as a launch of the program would. The new one is constructed before the
    // assignment destroys an old one, so a test that imitates a relaunch resets the manager first;
    // otherwise both would be alive for a moment.
    TimelineManager& make() {
        TimelineManager::Dependencies dependencies;
        dependencies.context = surroundings.context;
        dependencies.recordingStatus = status.publisher();
        dependencies.setupFilmstrip = [this](const std::shared_ptr<Timeline>& timeline) {
            filmstrip.push_back(timeline);
        };
        dependencies.makePlayer = players.factory();
        manager = std::make_unique<TimelineManager>(std::move(dependencies), MainLoop::shared());
        return *manager;
    }
    // Waits for one save of the current project and returns its result.
    std::error_code save() {
        // Filled by the completion handler while the loop is pumped, and empty until then, so a
        // save that succeeded is not confused with one that has not reported.
        std::optional<std::error_code> result;
        manager->saveCurrentTimeline([&](std::error_code error) { result = error; });
        EXPECT_TRUE(pump([&] { return result.has_value(); }));
        // A save that never reports counts as a failure. An error code is true when it holds an
        // error, so ASSERT_FALSE(save()) demands success.
        return result.value_or(std::make_error_code(std::errc::timed_out));
    }

    test::FakeSurroundings surroundings;
    test::TempDir folder;
    test::FakeAssetPlayers players;
    // Starts with no value, meaning no recording has reported yet; tests publish the statuses
    // themselves.
    Published<std::optional<RecordingStatus>> status{std::nullopt};
    std::vector<std::shared_ptr<Timeline>> filmstrip;
    std::unique_ptr<TimelineManager> manager;
};

TEST_F(TimelineManagerTest, FirstLaunchAndABrokenLastProjectMakeANewSavedProject) {
    // Guards the list in case an entry is logged on another thread than the test's.
    std::mutex logMutex;
    std::vector<std::string> errors;
    // Listens before the manager exists, so errors logged during its construction are caught too.
    auto logs = Log::logs().sink([&](const Log::Entry& entry) {
        std::lock_guard lock(logMutex);
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });
    auto& first = make();
    const auto project = folder / "New.sorven";
    EXPECT_EQ(first.currentTimeline()->filePathURL(), project);
    EXPECT_EQ(PersistentSettings::lastOpenedTimelinePath().wrappedValue(), project.string());
    // The path and the setting are in place as soon as the manager is built; the file appears only
    // while the loop runs.
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(project / "proj.data"); }));
    {
        // The folder a new project's first save makes is there before its date is set.
        std::lock_guard lock(logMutex);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    logs.cancel();
    EXPECT_EQ(filmstrip.size(), 1u);
    EXPECT_EQ(first.state(), TimelineManager::State::live);

    // The next launch opens it again.
    manager.reset();
    make();
    EXPECT_EQ(manager->currentTimeline()->filePathURL(), project);

    // A broken file: a new project, and the setting follows it.
    manager.reset();
    // Gives saves still under way time to finish, so that none replaces the broken contents
    // written next.
    MainLoop::shared().runFor(50ms);
    std::ofstream(project / "proj.data") << "{broken";
    // A different path, to tell a newly made project from the broken one.
    surroundings.newProject = folder / "Other.sorven";
    make();
    EXPECT_EQ(manager->currentTimeline()->filePathURL(), folder / "Other.sorven");
    EXPECT_EQ(PersistentSettings::lastOpenedTimelinePath().wrappedValue(), (folder / "Other.sorven").string());
}

TEST_F(TimelineManagerTest, TheRecordingStatusOpensAndClosesClipsAndSaves) {
    auto& timelines = make();
    auto timeline = timelines.currentTimeline();
    auto a = managerCameraScene("A", "cam-a");
    auto b = managerCameraScene("B", "cam-b");
    timeline->setScenes({a, b});
    timeline->setCurrentScene(a);

    surroundings.startRecording();
    timelines.setState(TimelineManager::State::recording);
    // Starts from an empty list, so the single clip awaited below must come from the status.
    timeline->setClips({});
    status.set(RecordingStatus::started);
    status.set(RecordingStatus::started);  // a repeat is delivered once
    ASSERT_TRUE(pump([&] { return timeline->clips().size() == 1; }));
    // One clip is already there; this extra time lets a second delivery show itself before the
    // count is checked again.
    MainLoop::shared().runFor(20ms);
    ASSERT_EQ(timeline->clips().size(), 1u);

    surroundings.advance(2);
    timeline->setCurrentScene(b);
    ASSERT_EQ(timeline->clips().size(), 2u);
    surroundings.advance(1.5);
    // The recorders' movies are in place before the recording ends.
    std::filesystem::create_directories(timeline->mediaPathURL());
    for (const char* name : {"ccam-a.mp4", "ccam-b.mp4"}) std::ofstream(timeline->mediaPathURL() / name) << "movie";
    // The timeline asks the surroundings for the status, while the manager listens to the
    // published value. Both have to say that the recording ended.
    surroundings.status = RecordingStatus::ended;
    status.set(RecordingStatus::ended);
    ASSERT_TRUE(pump([&] { return timeline->clips().back()->endTime.has_value(); }));
    // The end of a recording also prepares players, found by clip ID.
    for (const auto& clip : timeline->clips()) EXPECT_NE(timelines.player().player(clip->id()), nullptr);

    const auto file = *timeline->filePathURL() / "proj.data";
    // Prints one line for each clip: title, start, end, the selected movie, then the recorded ones
    // joined by commas, with "-" for a container without a movie. Another JSON reader shows that
    // the file does not depend on this program's own decoder.
    const std::string script =
        "import json,sys\n"
        "p=json.load(open(sys.argv[1]))\n"
        "for c in p['clips']:\n"
        "    print(c['title'],c['startTime'],c['endTime'],c['selectedClipContainer'].get('mediaFilename'),"
        "','.join(k.get('mediaFilename','-') for k in c['recordedClipContainers']))\n";
    const std::string expected =
        "A 0.0 2.0 ccam-a.mp4 ccam-a.mp4,ccam-b.mp4\nB 2.0 3.5 ccam-b.mp4 ccam-a.mp4,ccam-b.mp4";
    // The script runs again at each check. Until the save lands, the file has the earlier
    // contents, the output differs and the loop goes on. The times follow from the clock: 2, then
    // 2 + 1.5 = 3.5.
    EXPECT_TRUE(pump([&] { return test::pythonOutput(script, file) == expected; })) << test::pythonOutput(script, file);
}

TEST_F(TimelineManagerTest, EndedThenFailedClosesRebuildsAndSavesTwice) {
    auto& timelines = make();
    auto timeline = timelines.currentTimeline();
    // The first save of the new project must be over, or it could be taken for the one that the
    // status causes.
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(*timeline->filePathURL() / "proj.data"); }));
    const auto file = *timeline->filePathURL() / "proj.data";
    // Marks the file with a fixed time that a fresh write would not have, so a changed time
    // reveals a save even when the contents are the same.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type{});
    status.set(RecordingStatus::ended);
    ASSERT_TRUE(pump([&] { return std::filesystem::last_write_time(file) != std::filesystem::file_time_type{}; }));
    // Marked again, so the second status has to cause a save of its own.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type{});
    status.set(RecordingStatus::failed);
    EXPECT_TRUE(pump([&] { return std::filesystem::last_write_time(file) != std::filesystem::file_time_type{}; }));
}

TEST_F(TimelineManagerTest, AssigningAndMovingAProjectUpdateTheSettingAndThePlayer) {
    auto& timelines = make();
    // Determines where makeProject() places the next project.
    surroundings.newProject = folder / "Second.sorven";
    auto second = surroundings.makeProject();
    timelines.setCurrentTimeline(second);
    EXPECT_EQ(PersistentSettings::lastOpenedTimelinePath().wrappedValue(), (folder / "Second.sorven").string());
    EXPECT_EQ(filmstrip.back(), second);
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(folder / "Second.sorven" / "proj.data"); }));

    // The package, opened from disk, is moved while open: the folder watch
    // follows it.
    auto loaded = surroundings.load(folder / "Second.sorven");
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Timeline>>(loaded));
    timelines.setCurrentTimeline(std::get<std::shared_ptr<Timeline>>(loaded));
    ASSERT_FALSE(save());  // nothing writes to the old place after the move
    std::filesystem::rename(folder / "Second.sorven", folder / "Moved.sorven");
    EXPECT_TRUE(pump([&] {
        return PersistentSettings::lastOpenedTimelinePath().wrappedValue() == (folder / "Moved.sorven").string();
    }));
}

TEST_F(TimelineManagerTest, ScrubbingPausesAndResumesOnlyWhenNotLive) {
    auto& timelines = make();
    auto timeline = timelines.currentTimeline();
    auto clip = std::make_shared<Clip>(timeline->scenes().front()->id(), false, "A", MediaTime::zero(),
                                       MediaTime::make(4, 1), std::nullopt, std::vector<ClipContainerPtr>{});
    timeline->setClips({clip});
    // Whether the player runs before scrubbing, the state during it, and whether the player should
    // run afterwards.
    struct Case {
        bool playing;
        TimelineManager::State state;
        bool playingAfter;
    };
    // Playback resumes only if it was running and the state is replaying. Live leaves it paused,
    // and a player that was paused is not started by scrubbing.
    for (const Case& step :
         {Case{true, TimelineManager::State::replaying, true}, Case{true, TimelineManager::State::live, false},
          Case{false, TimelineManager::State::replaying, false}}) {
        // Each case begins at the start of the clip, whatever the one before left behind.
        timelines.player().scrub(*clip, 0);
        if (step.playing)
            timelines.player().play();
        else
            timelines.player().pause();
        timelines.setState(step.state);
        timelines.setScrubbing(true);
        EXPECT_FALSE(timelines.player().isPlaying());
        timelines.setScrubbing(false);
        EXPECT_EQ(timelines.player().isPlaying(), step.playingAfter) << static_cast<int>(step.state);
    }
}

TEST_F(TimelineManagerTest, TheSceneShownWhileReplayingIsThePlayedClips) {
    auto& timelines = make();
    auto timeline = timelines.currentTimeline();
    auto a = Scene::make("A");
    auto b = Scene::make("B");
    timeline->setScenes({a, b});
    timeline->setCurrentScene(a);
    // The clip belongs to B while A is the current scene, so the two possible answers differ.
    auto clip = std::make_shared<Clip>(b->id(), false, "B", MediaTime::zero(), MediaTime::make(4, 1), std::nullopt,
                                       std::vector<ClipContainerPtr>{});
    timeline->setClips({clip});
    // Makes this clip the one the player is on; the manager takes the scene from it once
    // replaying.
    timelines.player().scrub(*clip, 0.5);

    EXPECT_EQ(timelines.currentScene(), a) << "live";
    timelines.setState(TimelineManager::State::replaying);
    EXPECT_EQ(timelines.currentScene(), b);
    timeline->setScenes({a});  // the shown scene was deleted
    // The clip still carries B's ID, but no scene answers to it any more, so the current scene is
    // shown.
    EXPECT_EQ(timelines.currentScene(), a);
}

TEST_F(TimelineManagerTest, AFailedWriteKeepsThePreviousFileAndReportsOnce) {
    auto& timelines = make();
    auto timeline = timelines.currentTimeline();
    ASSERT_FALSE(save());
    const auto file = *timeline->filePathURL() / "proj.data";
    const std::string before = readFile(file);

    // A long title makes the file larger than the process may write.
    timeline->scenes().front()->setTitle(std::string(64 * 1024, 'x'));
    ::signal(SIGXFSZ, SIG_IGN);
    // This limit caps the size of files the process writes. With the signal ignored above, a write
    // beyond it fails with an error instead of ending the process.
    rlimit original{};
    ::getrlimit(RLIMIT_FSIZE, &original);
    rlimit limited = original;
    // Only the soft limit is lowered, to 16 KiB against a title of 64 KiB. The hard limit stays,
    // so the old value can be restored without special rights.
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int results = 0;
    std::error_code error;
    timelines.saveCurrentTimeline([&](std::error_code e) {
        ++results;
        error = e;
    });
    // Deliberately not asserted here: leaving the test at this point would keep the limit in force
    // for the tests that follow.
    pump([&] { return results > 0; });
    ::setrlimit(RLIMIT_FSIZE, &original);
    // Leaves time for a second report, which the count below would reveal.
    MainLoop::shared().runFor(50ms);
    EXPECT_EQ(results, 1);
    EXPECT_TRUE(error);
    EXPECT_EQ(readFile(file), before);
    std::size_t leftovers = 0;
    // A prefix test: rfind starting at 0 matches only at the beginning of the name. A failed save
    // has to remove its temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(*timeline->filePathURL()))
        leftovers += entry.path().filename().string().rfind(".proj.data.", 0) == 0;
    EXPECT_EQ(leftovers, 0u);

    // A project that cannot be encoded reports one failure too.
    timeline->setClips(
        {std::make_shared<Clip>(timeline->scenes().front()->id(), false, "A", MediaTime::positiveInfinityTime(),
                                MediaTime::make(1, 1), std::nullopt, std::vector<ClipContainerPtr>{})});
    // The clip starts at positive infinity, which is not storable, so the failure comes from
    // encoding and not from the disk.
    EXPECT_TRUE(save());
}

TEST_F(TimelineManagerTest, OverlayImagesWithEqualContentsShareOneName) {
    auto& timelines = make();
    auto timeline = timelines.currentTimeline();
    const auto media = *timeline->filePathURL() / "Media";
    std::filesystem::create_directories(media / "imported");
    std::ofstream(media / "b-logo.png") << "same picture";
    std::ofstream(media / "c-logo.png") << "same picture";
    // Both texts are 12 bytes long and this name sorts first, so comparing sizes alone would
    // wrongly choose this file for the logos.
    std::ofstream(media / "a-other.png") << "same length!";  // same size, other bytes
    // Has the name of a file one level up but other contents, so it can neither be merged with
    // that file nor take its name.
    std::ofstream(media / "imported" / "c-logo.png") << "a third picture";
    // Equal to the logos on purpose: if the save read it, the overlay would be renamed to
    // "b-logo.png". From "Media", the path "../../outside.png" does lead to this file.
    std::ofstream(folder / "outside.png") << "same picture";

    auto overlay = [](const std::string& name) {
        auto image = std::make_shared<OverlayImage>();
        image->update([&](OverlayImage::Content& content) { content.imageName = name; });
        return image;
    };
    auto first = overlay("c-logo.png");
    auto second = overlay("b-logo.png");
    auto nested = overlay("imported/c-logo.png");
    auto escaping = overlay("../../outside.png");
    auto scene = timeline->scenes().front();
    for (auto& image : {first, second, nested, escaping}) scene->appendOverlay(image);

    ASSERT_FALSE(save());
    // Saving changes the live overlays, not just the stored text: both logos end up under the name
    // that sorts first.
    EXPECT_EQ(first->content().imageName, "b-logo.png") << "the first equal file by name";
    EXPECT_EQ(second->content().imageName, "b-logo.png");
    EXPECT_EQ(nested->content().imageName, "c-logo_001.png") << "copied up under a free name";
    EXPECT_EQ(readFile(media / "c-logo_001.png"), "a third picture");
    EXPECT_EQ(escaping->content().imageName, "../../outside.png") << "never read from outside";
    EXPECT_FALSE(std::filesystem::exists(media / "outside.png"));
}

}  // namespace
}  // namespace sorven
