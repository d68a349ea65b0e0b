// The engine's timeline side as the application makes it, with stand-ins
// for the streams of the video and audio routers: a recording started on
// the engine's recording manager writes the pictures published under each
// source id into that source's movie, with the microphone's sound; the clip
// being recorded gains a live thumbnail from the router's picture of its
// scene; a project the timeline manager takes gets its thumbnails; the
// signed-in user is reported with the GL renderer's name until another
// provider is installed; the projects it makes and opens see the cameras
// attached to the machine.
#include <gtest/gtest.h>

#include "kit/account/AuthenticationHelper.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/wiring/Engine.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "tests/timeline/recording/RecordingTestSupport.h"
#include "tests/wiring/OnMainLoop.h"

#define SORVEN_REQUIRE_WIRING_GPU() SORVEN_REQUIRE_SERVICE(::sorven::SharedGpu::device() != nullptr, "a GL 4.5 device")

namespace sorven {
namespace {

using namespace std::chrono_literals;

struct StandInRouters {
    PassthroughSubject<std::optional<AVServerRouter::RawVideoOutput>> raw;
    PassthroughSubject<std::optional<AVServerRouter::NetworkVideoOutput>> network;
    PassthroughSubject<std::optional<AVServerRouter::SceneVideoOutput>> scenes;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;

    RouterFeeds feeds() {
        RouterFeeds feeds;
        feeds.rawVideoOutputs = raw.eraseToAnyPublisher();
        feeds.networkVideoOutputs = network.eraseToAnyPublisher();
        feeds.sceneVideoOutputs = scenes.eraseToAnyPublisher();
        feeds.microphone = microphone.eraseToAnyPublisher();
        return feeds;
    }
};

using test::onMainLoop;
using test::pump;

// This process started as the application starts: its own settings and
// library; each case then makes the engine, on the main loop, over the
// stand-ins (the parts whose streams they stand in for left out).
class EngineWiring : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static test::TempDir config, data;
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        test::configureConstantsForTests();
    }

    // Reads the settings as they stand: the timeline manager opens the last
    // opened project. With `devices`, the machine's cameras too.
    Engine& startEngine(bool devices = false) {
        auto options =
            Engine::Options::only({Engine::Part::recordings, Engine::Part::filmstrip, Engine::Part::timelines});
        if (devices) options.without.erase(Engine::Part::devices);
        options.feeds = routers.feeds();
        EXPECT_TRUE(onMainLoop([&] { engine = std::make_unique<Engine>(std::move(options)); }));
        return *engine;
    }

    void TearDown() override {
        if (engine) {
            EXPECT_TRUE(onMainLoop([&] { engine.reset(); }));
        }
    }

    StandInRouters routers;
    std::unique_ptr<Engine> engine;
};

// A project of the library, saved, whose cameras this machine has seen (so
// the camera fallback leaves them).
std::shared_ptr<Timeline> savedProject(const std::vector<std::shared_ptr<Scene>>& scenes,
                                       const std::vector<ClipPtr>& clips = {}) {
    std::vector<std::string> seen;
    for (const auto& scene : scenes)
        if (auto id = scene->baseLayerCaptureID()) seen.push_back(*id);
    PersistentSettings::cameraHistory().setWrappedValue(seen);
    auto timeline = Timeline::make(ProjectContext::standalone(MediaLibrary::shared()));
    timeline->setScenes(scenes);
    timeline->setCurrentScene(scenes.front());
    if (!clips.empty()) timeline->setClips(clips);
    EXPECT_FALSE(ProjectFileWriter::save(*timeline));
    return timeline;
}

MediaTime now() { return MediaTime::fromInstant(HostClock::shared().now()); }

// The local camera a project's first scene shows, and the device its layer
// holds; nothing for another base layer.
std::pair<std::string, VideoCaptureDevicePtr> firstCamera(const Timeline& project) {
    const auto layer = project.scenes().front()->baseLayer();
    if (!layer || !layer->cameraLayer() || !*layer->cameraLayer()) return {};
    const auto camera = (*layer->cameraLayer())->camera();
    if (!camera) return {};
    return {camera->id(), camera->captureDevice()};
}

TEST_F(EngineWiring, TheProjectsOfTheEngineSeeTheCamerasAttachedToTheMachine) {
    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(std::nullopt);
    PersistentSettings::cameraHistory().setWrappedValue(std::vector<std::string>{});
    ASSERT_TRUE(FakeCameras::shared().plug({"B", ""}));
    // A project from another machine, whose camera is not attached here.
    const auto foreign = savedProject({test::cameraScene(Camera::avCamera(std::string("elsewhere")))});
    PersistentSettings::cameraHistory().setWrappedValue(std::vector<std::string>{});

    auto& running = startEngine(true);
    auto& timelines = running.timelines();
    std::shared_ptr<Timeline> first, opened, reopened;
    ASSERT_TRUE(onMainLoop([&] { first = timelines.currentTimeline(); }));
    // No phone and no project yet: the first project is built around the camera.
    EXPECT_EQ(first->scenes().front()->title(), "Fake Camera B");
    auto [id, device] = firstCamera(*first);
    EXPECT_EQ(id, "B");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->localizedName(), "Fake Camera B");

    // The camera that is gone falls back to the one attached.
    ASSERT_TRUE(onMainLoop([&] {
        auto loaded = Timeline::load(*foreign->filePathURL(), timelines.projectContext());
        opened = std::get<std::shared_ptr<Timeline>>(loaded);
        timelines.setCurrentTimeline(opened);
    }));
    std::tie(id, device) = firstCamera(*opened);
    EXPECT_EQ(id, "B");
    EXPECT_TRUE(device) << "the fallback holds the attached device";

    // Opened again while it is attached, its layer holds the device.
    std::optional<std::error_code> saved;
    ASSERT_TRUE(onMainLoop([&] { timelines.saveCurrentTimeline([&](std::error_code error) { saved = error; }); }));
    ASSERT_TRUE(pump([&] { return saved.has_value(); }));
    ASSERT_FALSE(*saved) << saved->message();
    ASSERT_TRUE(onMainLoop([&] {
        auto loaded = Timeline::load(*opened->filePathURL(), timelines.projectContext());
        reopened = std::get<std::shared_ptr<Timeline>>(loaded);
    }));
    std::tie(id, device) = firstCamera(*reopened);
    EXPECT_EQ(id, "B");
    ASSERT_TRUE(device);
    const auto layer = *reopened->scenes().front()->baseLayer()->cameraLayer();
    EXPECT_EQ(layer->camera()->description(), "Fake Camera B");
    EXPECT_TRUE(layer->isConnected(nullptr));
    EXPECT_TRUE(FakeCameras::shared().unplug("B"));
}

TEST_F(EngineWiring, ARecordingWritesEachSourcesPicturesAndTheClipGainsALiveThumbnail) {
    SORVEN_REQUIRE_WIRING_GPU();
    const auto project = savedProject(
        {test::screenScene(ScreenCaptureSessionInputType::display(1)), test::cameraScene(test::phone("phone-1"))});
    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(project->filePathURL()->string());

    // The application's start: the manager opens the last project.
    auto& running = startEngine();
    auto& timelines = running.timelines();
    std::shared_ptr<Timeline> timeline;
    ASSERT_TRUE(onMainLoop([&] { timeline = timelines.currentTimeline(); }));
    ASSERT_EQ(timeline->filePathURL(), project->filePathURL());
    const auto scenes = timeline->scenes();
    auto& recordings = running.recordings();
    ASSERT_TRUE(onMainLoop([&] {
        timelines.setState(TimelineManager::State::recording);
        recordings.startRecording(timeline);
    }));
    ASSERT_TRUE(pump([&] {
        const auto clips = timeline->clips();
        return clips.size() == 1 && !clips[0]->endTime;
    }));
    const auto clip = timeline->clips()[0];
    ASSERT_EQ(clip->selectedClipContainer()->sceneID, scenes[0]->id());

    // Another scene's picture adds nothing; the recorded scene's adds one.
    routers.scenes.send(AVServerRouter::SceneVideoOutput{scenes[1]->id(), test::picture(320, 180, 200, now())});
    routers.scenes.send(AVServerRouter::SceneVideoOutput{scenes[0]->id(), test::picture(320, 180, 40, now())});
    ASSERT_TRUE(pump([&] { return !clip->filmstripImages.get().empty(); }));
    EXPECT_EQ(clip->filmstripImages.get().size(), 1u);

    // Ten screen pictures, four phone pictures, each under its source's id.
    for (int i = 0; i < 10; ++i) {
        routers.raw.send(AVServerRouter::RawVideoOutput{"display_1", test::picture(640, 360, 40, now())});
        if (i < 4)
            routers.network.send(AVServerRouter::NetworkVideoOutput{"phone-1", test::picture(640, 360, 200, now())});
        routers.microphone.send(test::tone(48000, 1600, now(), i * 1600));
        MainLoop::shared().runFor(10ms);
    }
    ASSERT_TRUE(onMainLoop([&] {
        recordings.stopRecording();
        timelines.setState(TimelineManager::State::live);
    }));
    const auto media = timeline->mediaPathURL();
    ASSERT_TRUE(pump([&] {
        return recordings.recordingStatus() == RecordingStatus::ended && timeline->clips().back()->endTime &&
               std::filesystem::exists(media / "cdisplay_1.mp4") && std::filesystem::exists(media / "cphone-1.mp4");
    }));

    struct Movie {
        const char* name;
        int sent;
    };
    for (const auto& movie : {Movie{"cdisplay_1.mp4", 10}, Movie{"cphone-1.mp4", 4}}) {
        SCOPED_TRACE(movie.name);
        const auto probed = test::probe(media / movie.name, "-count_frames");
        const int frames = std::stoi(test::stream(probed, "video").value("nb_read_frames", "0"));
        EXPECT_GE(frames, 1);
        EXPECT_LE(frames, movie.sent) << "only its own source's pictures";
        EXPECT_FALSE(test::stream(probed, "audio").is_null()) << "the microphone's sound";
    }
}

TEST_F(EngineWiring, AProjectTheTimelineManagerTakesGetsItsThumbnails) {
    SORVEN_REQUIRE_WIRING_GPU();
    auto& running = startEngine();
    const auto scene = test::cameraScene(test::phone("phone-2"));
    // 40 s of timeline: two thumbnails, composed without a recording.
    const auto recorded =
        std::make_shared<Clip>(scene->id(), false, "Clip", MediaTime::fromSeconds(0, 600),
                               MediaTime::fromSeconds(40, 600), std::nullopt, std::vector<ClipContainerPtr>{});
    const auto project = savedProject({scene}, {recorded});

    // Opened from the library, as the application opens a project.
    auto loaded = Timeline::load(*project->filePathURL(), running.timelines().projectContext());
    auto* opened = std::get_if<std::shared_ptr<Timeline>>(&loaded);
    ASSERT_TRUE(opened);
    const auto clip = (*opened)->clip(recorded->id());
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->filmstripImages.get().empty());
    ASSERT_TRUE(onMainLoop([&] { running.timelines().setCurrentTimeline(*opened); }));
    EXPECT_TRUE(pump([&] { return clip->filmstripImages.get().size() == 2; }))
        << clip->filmstripImages.get().size() << " thumbnails";
}

// What the analytics client is told of the signed-in user.
class IdentifiedTraits final : public AnalyticsClient {
public:
    void track(const std::string&, const std::optional<AnalyticsProperties>&) override {}
    void identify(const std::string& userID, const AnalyticsProperties& traits) override {
        identified[userID] = traits;
    }
    std::string gpu(const std::string& userID) const {
        auto it = identified.find(userID);
        if (it == identified.end() || !it->second.count("gpu")) return "(not identified)";
        return std::get<std::string>(it->second.at("gpu"));
    }
    std::map<std::string, AnalyticsProperties> identified;
};

TEST_F(EngineWiring, TheSignedInUserIsReportedWithTheGLRenderersNameUntilAnotherIsInstalled) {
    SORVEN_REQUIRE_WIRING_GPU();
    startEngine();
    auto analytics = std::make_shared<IdentifiedTraits>();
    auto signIn = [](const std::string& id) {
        User user;
        user.id = id;
        user.email = id + "@example.com";
        AuthenticationHelper::shared().setUser(user);
    };
    ASSERT_TRUE(onMainLoop([&] {
        AuthenticationHelper::shared().setAnalyticsClient(analytics);
        signIn("user-1");
        AuthenticationHelper::shared().setGPUNameProvider([] { return std::string("Installed GPU"); });
        signIn("user-2");
    }));
    EXPECT_EQ(analytics->gpu("user-1"), SharedGpu::device()->name());
    EXPECT_NE(analytics->gpu("user-1"), "unknown");
    EXPECT_EQ(analytics->gpu("user-2"), "Installed GPU");
}

}  // namespace
}  // namespace sorven
