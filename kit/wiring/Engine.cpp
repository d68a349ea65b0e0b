#include "kit/wiring/Engine.h"

#include <utility>

#include "kit/core/Constants.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/audio/PipeWireAudioSink.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/live/sessions/LiveTimeline.h"
#include "kit/platform/Check.h"
#include "kit/platform/EngineInstance.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/live/LinkDefaultScenes.h"
#include "kit/timeline/ExportWorkFiles.h"
#include "kit/timeline/TimelineEnvironment.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/timeline/recording/SharedTimelineManager.h"
#include "kit/wiring/BroadcasterAudio.h"
#include "kit/wiring/RecordingFailureEndsRecordingState.h"
#include "kit/wiring/RecordingManagerStatus.h"
#include "kit/wiring/TimelineManagerLiveLink.h"

namespace sorven {

namespace {

// Publishes `made` as what `T::shared()` reads, and gives it back.
template <class T, class Pointer>
Pointer& published(Pointer& made) {
    EngineInstance<T>::set(made.get());
    return made;
}

template <class T, class Pointer>
void unpublishAndDestroy(Pointer& made) {
    EngineInstance<T>::set(nullptr);
    made.reset();
}

}  // namespace

Engine::Engine() {
    // One engine at a time.
    SORVEN_CHECK(EngineInstance<RecordingManager>::get() == nullptr);
    previousEnvironment_ = TimelineEnvironment::current();
    previousLiveTimeline_ = LiveTimelineManager::shared();
    // Every player outside the tests plays its sound through PipeWire.
    PipeWireAudioSink::install();

    const auto feeds = SharedComponents::RouterFeeds::following([this] { return videoRouter_; });

    recordings_ = std::make_unique<RecordingManager>();
    published<RecordingManager>(recordings_)->setFeeds(feeds.forRecording());
    {
        // The project model asks the recording manager about the recording.
        auto environment = std::make_shared<TimelineEnvironment>(*previousEnvironment_);
        recordings_->answerFor(*environment);
        // A project's camera fallback starts the sessions its scenes use; a
        // new project starts from what is connected now.
        environment->startUsedCaptureSessions = [this] {
            if (captureSessions_) captureSessions_->startUsedCaptureSessions();
        };
        environment->defaultScenes = [] { return defaultScenes(); };
        // What a killed export left goes at start even when no project is
        // opened (an opened one sweeps again, Timeline::load).
        if (environment->processingFolder)
            if (auto folder = environment->processingFolder()) ExportWorkFiles::removeLeftovers(*folder);
        TimelineEnvironment::install(std::move(environment));
    }

    FilmstripManager::Dependencies filmstrip;
    filmstrip.recordingStatus = recordings_->recordingStatusPublisher();
    filmstrip.sceneVideoOutputs = feeds.forFilmstrip();
    filmstrip_ = std::make_unique<FilmstripManager>(std::move(filmstrip));
    published<FilmstripManager>(filmstrip_);

    // Made after the recording's answers are installed: the manager copies
    // the environment, so a recording adds its clips.
    TimelineManager::Dependencies timeline;
    timeline.setupFilmstrip = [this](const std::shared_ptr<Timeline>& project) {
        filmstrip_->setupForTimeline(project);
    };
    timelines_ = std::make_unique<TimelineManager>(SharedTimelineManager::dependencies(*recordings_, timeline));
    published<TimelineManager>(timelines_);
    failureEndsRecordingState_ = RecordingFailureEndsRecordingState::install(
        recordings_->recordingStatusPublisher(), MainLoop::shared(), [this] { return timelines_.get(); });
    LiveTimelineManager::setShared(
        std::make_shared<TimelineManagerLiveLink>([this]() -> TimelineManager& { return *timelines_; }));

    broadcaster_ = std::make_unique<Broadcaster>(Broadcaster::standardSources());
    published<Broadcaster>(broadcaster_);

    devices_ = std::make_unique<CaptureDeviceBrowser>(MicrophoneDiscovery::pipeWire(), CameraDiscovery::system(),
                                                      Constants::conditionalConstants().HALprefix,
                                                      Constants::conditionalConstants().HALname);
    published<CaptureDeviceBrowser>(devices_);

    audioRouter_ = std::make_unique<AudioServerRouter>(AudioServerRouter::Environment::standard(
        std::make_shared<RecordingManagerStatus>(*recordings_), std::make_shared<BroadcasterAudio>(*broadcaster_)));
    published<AudioServerRouter>(audioRouter_);

    captureSessions_ = std::make_unique<CaptureSessionsManager>(CaptureSessionsManager::Environment::standard());
    published<CaptureSessionsManager>(captureSessions_);

    links_ = NetworkServerManager::make();
    published<NetworkServerManager>(links_);

    auto router = AVServerRouter::Environment::standard();
    // The application opens the virtual camera's encoder once its window is
    // drawn: its warm-up would otherwise hold the first picture back.
    router.openVirtualCameraEncoderAtStart = false;
    videoRouter_ = AVServerRouter::make(std::move(router));
    published<AVServerRouter>(videoRouter_);

    SharedComponents::installGPUNameProvider(SharedComponents::glRendererName);
    running_ = true;
}

Engine::~Engine() { stop(); }

void Engine::stop() {
    if (!running_) return;
    running_ = false;
    unpublishAndDestroy<AVServerRouter>(videoRouter_);
    unpublishAndDestroy<NetworkServerManager>(links_);
    unpublishAndDestroy<CaptureSessionsManager>(captureSessions_);
    unpublishAndDestroy<AudioServerRouter>(audioRouter_);
    unpublishAndDestroy<CaptureDeviceBrowser>(devices_);
    unpublishAndDestroy<Broadcaster>(broadcaster_);
    LiveTimelineManager::setShared(previousLiveTimeline_);
    failureEndsRecordingState_.cancel();
    unpublishAndDestroy<TimelineManager>(timelines_);
    unpublishAndDestroy<FilmstripManager>(filmstrip_);
    TimelineEnvironment::install(previousEnvironment_);
    unpublishAndDestroy<RecordingManager>(recordings_);
}

}  // namespace sorven
