// The engine stopped while its project's hooks are called on other queues:
// an export of another of its projects and the current project's filmstrip
// run, a recording runs, and two threads ask the project's questions as a
// clip's length does on the filmstrip's and the exporter's queues. The stop
// waits for the calls in progress, no call after it reaches a part (each
// answers as without the engine: no recording, the live state), and the
// export, which outlives the engine, ends with its movie. Built and run
// under the thread sanitizer too (the `tsan-engine` preset), where a hook
// that reached a part the engine was taking apart is a report.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/export/TimelineExporter.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/wiring/Engine.h"
#include "tests/timeline/exporter/ExportTestSupport.h"
#include "tests/wiring/OnMainLoop.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

using test::onMainLoop;
using test::pump;

// Opens once: a step of another thread waits at it until the test lets it go.
class Latch {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A saved project of the library over `scene`, with `clips`.
std::shared_ptr<Timeline> savedProject(const std::shared_ptr<Scene>& scene, const std::vector<ClipPtr>& clips) {
    auto timeline = Timeline::make(ProjectContext::standalone(MediaLibrary::shared()));
    timeline->setScenes({scene});
    timeline->setCurrentScene(scene);
    EXPECT_FALSE(ProjectFileWriter::save(*timeline));
    timeline->setClips(clips);
    EXPECT_FALSE(ProjectFileWriter::save(*timeline));
    return timeline;
}

// What the project's questions answered, asked over and over on a thread
// of its own until told to end: whether a question asked after the engine
// had stopped got an engine part's answer.
class Asker {
public:
    Asker(std::shared_ptr<const ProjectContext> context, ClipPtr recording, const std::atomic<bool>& stopped)
        : thread_([this, context = std::move(context), recording = std::move(recording), &stopped] {
              while (!end_) {
                  const bool after = stopped.load();
                  const bool recordingAnswered = context->recordingStatus() == RecordingStatus::started;
                  const bool stateAnswered = context->timelineState() == TimelineState::recording;
                  const bool startAnswered = context->recordingStartTime().has_value();
                  (void)recording->duration();
                  (void)context->recordingOffset();
                  if (after) {
                      ++afterStop_;
                      if (recordingAnswered || stateAnswered || startAnswered) ++partsReachedAfterStop_;
                  } else if (recordingAnswered && stateAnswered && startAnswered) {
                      ++partsAnswered_;
                  }
              }
          }) {}
    ~Asker() { end(); }

    void end() {
        end_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int afterStop() const { return afterStop_; }
    int partsAnswered() const { return partsAnswered_; }
    int partsReachedAfterStop() const { return partsReachedAfterStop_; }

private:
    std::atomic<bool> end_{false};
    std::atomic<int> afterStop_{0}, partsAnswered_{0}, partsReachedAfterStop_{0};
    std::thread thread_;
};

TEST(EngineStop, StoppingWaitsForTheHooksInProgressAndLaterOnesAnswerAsWithoutTheEngine) {
    SORVEN_REQUIRE_SERVICE(SharedGpu::device() != nullptr, "a GL 4.5 device");
    static test::TempDir config, data;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    test::configureConstantsForTests();

    // The current project: a phone's scene and a long clip without a
    // movie, whose thumbnails the filmstrip composes one after another on
    // its queue.
    const auto shown = test::cameraScene(test::phone("phone-1"));
    const auto long_ =
        std::make_shared<Clip>(shown->id(), false, "Clip", MediaTime::fromSeconds(0, 600),
                               MediaTime::fromSeconds(600, 600), std::nullopt, std::vector<ClipContainerPtr>{});
    const auto current = savedProject(shown, {long_});
    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(current->filePathURL()->string());

    // The exported project: two clips over a ten-second recording.
    const auto exported = test::cameraScene(Camera::noCamera());
    auto project = savedProject(exported, {});
    const auto recording = project->mediaPathURL() / "recording.mov";
    test::makeRecording(recording, 10);
    project->setClips({test::recordedClip(*exported, 0, 10, recording.filename().string()),
                       test::recordedClip(*exported, 0, 10, recording.filename().string())});
    ASSERT_FALSE(ProjectFileWriter::save(*project));

    PassthroughSubject<std::optional<AVServerRouter::RawVideoOutput>> raw;
    PassthroughSubject<std::optional<AVServerRouter::NetworkVideoOutput>> network;
    PassthroughSubject<std::optional<AVServerRouter::SceneVideoOutput>> scenes;
    PassthroughSubject<std::optional<SampleBuffer>> microphone;
    auto options = Engine::Options::only({Engine::Part::recordings, Engine::Part::filmstrip, Engine::Part::timelines});
    options.feeds.emplace();
    options.feeds->rawVideoOutputs = raw.eraseToAnyPublisher();
    options.feeds->networkVideoOutputs = network.eraseToAnyPublisher();
    options.feeds->sceneVideoOutputs = scenes.eraseToAnyPublisher();
    options.feeds->microphone = microphone.eraseToAnyPublisher();
    std::unique_ptr<Engine> engine;
    ASSERT_TRUE(onMainLoop([&] { engine = std::make_unique<Engine>(std::move(options)); }));

    // A recording runs on the current project.
    std::shared_ptr<Timeline> opened;
    std::shared_ptr<const ProjectContext> context;
    ASSERT_TRUE(onMainLoop([&] {
        opened = engine->timelines().currentTimeline();
        context = engine->timelines().projectContext();
        engine->timelines().setState(TimelineManager::State::recording);
        engine->recordings().startRecording(opened);
    }));
    ASSERT_EQ(opened->filePathURL(), current->filePathURL());
    ASSERT_TRUE(pump([&] {
        const auto clips = opened->clips();
        return engine->recordings().recordingStatus() == RecordingStatus::started && clips.size() == 2 &&
               !clips.back()->endTime;
    }));
    const auto recordingClip = opened->clips().back();

    // The export, opened with the engine's context, holds at its first
    // clip's signature until the engine is being stopped: it runs then by
    // construction, its second clip still to write.
    auto loaded = Timeline::load(*project->filePathURL(), context);
    auto* toExport = std::get_if<std::shared_ptr<Timeline>>(&loaded);
    ASSERT_TRUE(toExport);
    test::TempDir out;
    TimelineExporter::Environment environment;
    environment.library = MediaLibrary::shared();
    environment.clip = test::exportEnvironment();
    Latch signing, goOn;
    std::atomic<bool> signedOnce{false};
    SignExportedFile sign = [&](const std::filesystem::path&) {
        if (signedOnce.exchange(true)) return;
        signing.open();
        goOn.wait();
    };
    auto exporter = TimelineExporter::make(*toExport, out.path() / "Export.mp4", Engine::compositorServices(),
                                           ExportServices(std::move(sign), Engine::exportServices().makeVisionManager),
                                           environment);
    std::optional<ExportResult> result;
    std::mutex resultMutex;
    ASSERT_TRUE(onMainLoop([&] {
        exporter->exportMovie([](double) {},
                              [&](ExportResult done) {
                                  std::lock_guard lock(resultMutex);
                                  result = std::move(done);
                              });
    }));

    std::atomic<bool> stopped{false};
    {
        Asker first(context, recordingClip, stopped), second(context, recordingClip, stopped);
        signing.wait();
        ASSERT_TRUE(pump([&] { return first.partsAnswered() > 0 && second.partsAnswered() > 0; }))
            << "the running parts answered";

        ASSERT_TRUE(onMainLoop([&] {
            goOn.open();
            engine->stop();
            stopped = true;
        }));
        ASSERT_TRUE(pump([&] { return first.afterStop() > 100 && second.afterStop() > 100; }));
        first.end();
        second.end();
        EXPECT_EQ(first.partsReachedAfterStop() + second.partsReachedAfterStop(), 0)
            << "a question asked after the stop reached a part";
    }

    // The project outlives the engine and answers as without it.
    EXPECT_EQ(context->recordingStatus(), std::nullopt);
    EXPECT_EQ(context->timelineState(), TimelineState::live);
    EXPECT_EQ(context->recordingOffset(), MediaTime::zero());
    ASSERT_TRUE(pump([&] {
        std::lock_guard lock(resultMutex);
        return result.has_value();
    }));
    EXPECT_TRUE(std::holds_alternative<std::filesystem::path>(*result)) << "the export outlives the engine";
    EXPECT_TRUE(std::filesystem::exists(out.path() / "Export.mp4"));
    exporter.reset();
    ASSERT_TRUE(onMainLoop([&] { engine.reset(); }));
}

}  // namespace
}  // namespace sorven
