// The timeline manager set up to follow a real recording manager (real
// recorders and movie writers): a recording opens a clip in the manager's
// project, a scene change opens the next, the end closes it, gives the clips
// players and saves the project with the recordings' names.
#include "kit/timeline/recording/SharedTimelineManager.h"

#include <gtest/gtest.h>

#include "kit/platform/MainLoop.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "tests/timeline/recording/RecordingTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// Both the recordings and the timeline manager are built on the shared main loop, so a wait has to
// run that loop for their work to go on. The result tells whether the condition held within 60
// seconds.
bool sharedTimelinePump(const std::function<bool()>& done) { return MainLoop::shared().runUntil(done, 60s); }

TEST(SharedTimelineManagerTest, ARealRecordingOpensAndClosesClipsAndSavesThem) {
    // The settings of this process (bound at their first use), private to the
    // test and kept to its end.
    static test::TempDir sharedTimelineConfig;
    setenv("XDG_CONFIG_HOME", sharedTimelineConfig.path().c_str(), 1);
    // One scene is built from the display, the other from the camera. Both sources are fed
    // throughout, so the files of a clip can be told apart from the scene it was opened for.
    test::ProjectFolder project(
        {test::screenScene(ScreenCaptureSessionInputType::display(1)), test::cameraScene(Camera::avCamera("usb-cam"))});
    // The manager below is given no path: it finds the project through this setting, which
    // therefore has to be written before the manager is constructed.
    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(project.timeline->filePathURL()->string());

    RecordingManager::Dependencies recordingDependencies;
    // The callback holds project by reference. Project is declared before the recordings and so
    // outlives them.
    recordingDependencies.recorderOptions.temporaryFile = [&project] { return project.nextTemporary(); };
    recordingDependencies.recorderOptions.averageBitRate = [] { return 2'000'000; };
    RecordingManager recordings(MainLoop::shared(), HostClock::shared(), recordingDependencies);
    PassthroughSubject<RecordingFeeds::SourceFrame> raw, network;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;
    recordings.setFeeds({raw.eraseToAnyPublisher(), network.eraseToAnyPublisher(), microphone.eraseToAnyPublisher()});
    // What the engine answers for the project model.
    recordings.answerFor(*project.context);
    TimelineManager::Dependencies base;
    base.context = project.context;
    TimelineManager manager(SharedTimelineManager::dependencies(recordings, base), MainLoop::shared());
    auto timeline = manager.currentTimeline();
    ASSERT_EQ(timeline->filePathURL(), project.timeline->filePathURL()) << "the last opened project";
    const auto scenes = timeline->scenes();
    ASSERT_EQ(scenes.size(), 2u);
    timeline->setCurrentScene(scenes[0]);

    // Each turn sends one picture per source and 1600 samples of sound, stamped with the same
    // instant of the clock the recordings were given. The pause makes eight turns last at least 80
    // ms, so the clip times can move on between start and end.
    auto feed = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            const auto now = MediaTime::fromInstant(HostClock::shared().now());
            raw.send(std::make_pair(std::string("display_1"), test::picture(640, 360, 40, now)));
            raw.send(std::make_pair(std::string("usb-cam"), test::picture(640, 360, 200, now)));
            microphone.send(test::tone(48000, 1600, now, i * 1600));
            std::this_thread::sleep_for(10ms);
        }
    };

    manager.setState(TimelineManager::State::recording);
    recordings.startRecording(timeline);
    // The first clip does not have to exist when startRecording returns, so the loop runs until it
    // appears. The clip for the second scene is checked without a wait: it must be there as soon
    // as setCurrentScene returns.
    ASSERT_TRUE(sharedTimelinePump([&] { return timeline->clips().size() == 1; }));
    EXPECT_EQ(recordings.recordingStatus(), RecordingStatus::started);
    EXPECT_FALSE(timeline->clips()[0]->isAmbient());
    EXPECT_FALSE(timeline->clips()[0]->endTime) << "open while recording";
    feed(8);
    timeline->setCurrentScene(scenes[1]);
    ASSERT_EQ(timeline->clips().size(), 2u);
    feed(8);

    recordings.stopRecording();
    manager.setState(TimelineManager::State::live);
    // The end time may also arrive later through the loop. Waiting for the last clip is what makes
    // the players and the saved file worth checking.
    ASSERT_TRUE(sharedTimelinePump([&] { return timeline->clips().back()->endTime.has_value(); }));
    const auto clips = timeline->clips();
    for (const auto& clip : clips) EXPECT_NE(manager.player().player(clip->id()), nullptr);

    // The saved project names both movies, which are in "Media".
    const auto saved = *timeline->filePathURL();
    std::shared_ptr<Timeline> reloaded;
    // Nothing here signals that the save is done, so the file is loaded again and again. A load
    // that fails, or that still shows an earlier state, counts as not yet.
    ASSERT_TRUE(sharedTimelinePump([&] {
        auto loaded = Timeline::load(saved, project.context);
        auto* read = std::get_if<std::shared_ptr<Timeline>>(&loaded);
        if (!read || (*read)->clips().size() != 2 || !(*read)->clips().back()->endTime) return false;
        reloaded = *read;
        return true;
    }));
    const auto savedClips = reloaded->clips();
    EXPECT_EQ(savedClips[0]->selectedClipContainer()->sceneID, scenes[0]->id());
    EXPECT_EQ(savedClips[1]->selectedClipContainer()->sceneID, scenes[1]->id());
    // The scene change leaves neither gap nor overlap: the first clip ends at the time the second
    // starts.
    EXPECT_DOUBLE_EQ(savedClips[0]->endTime->seconds(), savedClips[1]->startTime.seconds());
    EXPECT_GT(savedClips[1]->endTime->seconds(), savedClips[1]->startTime.seconds());
    for (const auto& clip : savedClips) {
        std::vector<std::string> names;
        for (const auto& container : clip->recordedClipContainers()) {
            ASSERT_TRUE(container->mediaFilename);
            names.push_back(*container->mediaFilename);
            EXPECT_TRUE(std::filesystem::is_regular_file(project.media() / *container->mediaFilename));
        }
        // Both clips must name both movies, although each scene is built from one source. The
        // vectors are compared in order, display first.
        EXPECT_EQ(names, (std::vector<std::string>{"cdisplay_1.mp4", "cusb-cam.mp4"}));
    }
}

}  // namespace
}  // namespace sorven
