#include "kit/wiring/Engine.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "kit/account/AuthenticationHelper.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/audio/PipeWireAudioSink.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/router/TimelineManagerRouterTimeline.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/media/gpu/SharedGpu.h"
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

std::atomic<bool> anEngineRuns{false};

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

// The name of the GL renderer the process composes on; empty without one.
// Opens the device on first use; only asked when a user signs in.
std::string glRendererName() {
    const auto device = SharedGpu::device();
    return device ? device->name() : std::string();
}

}  // namespace

Engine::Options Engine::Options::only(std::initializer_list<Part> parts) {
    Options options;
    for (const Part part : allParts)
        if (std::find(parts.begin(), parts.end(), part) == parts.end()) options.without.insert(part);
    return options;
}

Engine::Engine() : Engine(Options{}) {}

Engine::Engine(Options options) {
    // One engine at a time.
    SORVEN_CHECK(!anEngineRuns.exchange(true));
    const auto makes = [&options](Part part) { return options.without.count(part) == 0; };
    const bool showsProject = makes(Part::timelines) || options.scenes.has_value();
    // What a part cannot work without is made too.
    SORVEN_CHECK(!makes(Part::filmstrip) || makes(Part::recordings));
    SORVEN_CHECK(!makes(Part::timelines) || makes(Part::recordings));
    SORVEN_CHECK(!makes(Part::audioRouter) || makes(Part::devices));
    SORVEN_CHECK(!makes(Part::captureSessions) || (makes(Part::devices) && showsProject));
    SORVEN_CHECK(!makes(Part::videoRouter) || (makes(Part::captureSessions) && makes(Part::links) && showsProject));

    previousEnvironment_ = TimelineEnvironment::current();
    // Every player outside the tests plays its sound through PipeWire.
    PipeWireAudioSink::install();
    makeTimelineSide(options);
    makeLiveSide(options);
    AuthenticationHelper::shared().setGPUNameProvider(glRendererName);
    running_ = true;
}

void Engine::makeTimelineSide(const Options& options) {
    const auto makes = [&options](Part part) { return options.without.count(part) == 0; };
    const auto feeds =
        options.feeds ? *options.feeds
                      : RouterFeeds::following([this] { return videoRouter_; }, [this] { return audioRouter_.get(); });

    if (makes(Part::recordings)) {
        recordings_ = std::make_unique<RecordingManager>();
        published<RecordingManager>(recordings_)->setFeeds(feeds.forRecording());
    }
    {
        auto environment = std::make_shared<TimelineEnvironment>(*previousEnvironment_);
        // The project model asks the recording manager about the recording.
        if (recordings_) recordings_->answerFor(*environment);
        // A project's camera fallback starts the sessions its scenes use; a
        // new project starts from what is connected now. The timeline
        // manager opens its first project before the link server is made,
        // when no phone can be linked yet.
        environment->startUsedCaptureSessions = [this] {
            if (captureSessions_) captureSessions_->startUsedCaptureSessions();
        };
        environment->defaultScenes = [this] {
            return links_ ? defaultScenes(links_->connectionGroup()) : defaultScenesWithNoPhone();
        };
        // What a killed export left goes at start even when no project is
        // opened (an opened one sweeps again, Timeline::load).
        if (makes(Part::timelines) && environment->processingFolder)
            if (auto folder = environment->processingFolder()) ExportWorkFiles::removeLeftovers(*folder);
        TimelineEnvironment::install(std::move(environment));
    }

    if (makes(Part::filmstrip)) {
        FilmstripManager::Dependencies filmstrip;
        filmstrip.recordingStatus = recordings_->recordingStatusPublisher();
        filmstrip.sceneVideoOutputs = feeds.forFilmstrip();
        filmstrip_ = std::make_unique<FilmstripManager>(std::move(filmstrip));
        published<FilmstripManager>(filmstrip_);
    }

    if (makes(Part::timelines)) {
        // Made after the recording's answers are installed: the manager
        // copies the environment, so a recording adds its clips.
        TimelineManager::Dependencies timeline;
        if (filmstrip_)
            timeline.setupFilmstrip = [this](const std::shared_ptr<Timeline>& project) {
                filmstrip_->setupForTimeline(project);
            };
        timelines_ = std::make_unique<TimelineManager>(SharedTimelineManager::dependencies(*recordings_, timeline));
        published<TimelineManager>(timelines_);
        failureEndsRecordingState_ = RecordingFailureEndsRecordingState::install(
            recordings_->recordingStatusPublisher(), MainLoop::shared(), [this] { return timelines_.get(); });
    }
}

void Engine::makeLiveSide(const Options& options) {
    const auto makes = [&options](Part part) { return options.without.count(part) == 0; };

    if (makes(Part::broadcaster)) {
        auto sources = Broadcaster::standardSources();
        sources.verboseFFmpegLog = options.verboseFFmpegLog;
        broadcaster_ = std::make_shared<Broadcaster>(std::move(sources));
        published<Broadcaster>(broadcaster_);
    }

    if (makes(Part::devices)) {
        devices_ = CaptureDeviceBrowser::standard();
        published<CaptureDeviceBrowser>(devices_);
    }

    if (makes(Part::audioRouter)) {
        audioRouter_ = std::make_unique<AudioServerRouter>(AudioServerRouter::Environment::standard(
            *devices_, recordings_ ? std::make_shared<RecordingManagerStatus>(*recordings_) : nullptr,
            broadcaster_ ? std::make_shared<BroadcasterAudio>(*broadcaster_) : nullptr));
        published<AudioServerRouter>(audioRouter_);
    }

    // The project the live side shows: a list of scenes of the tool's, or
    // the timeline manager's.
    if (options.scenes) {
        liveTimeline_ = std::make_shared<LiveTimelineHolder>(std::make_shared<SceneListTimeline>(*options.scenes));
        routerTimeline_ =
            std::make_shared<RouterTimelineHolder>(std::make_shared<RouterProjectHolder>(*options.scenes));
    } else if (timelines_) {
        liveTimeline_ = std::make_shared<TimelineManagerLiveLink>([this]() -> TimelineManager& { return *timelines_; });
        routerTimeline_ = std::make_shared<TimelineManagerRouterTimeline>(*timelines_);
    }

    if (makes(Part::captureSessions)) {
        captureSessions_ = std::make_unique<CaptureSessionsManager>(
            CaptureSessionsManager::Environment::standard(*devices_, liveTimeline_));
        published<CaptureSessionsManager>(captureSessions_);
    }

    if (makes(Part::links)) {
        links_ = NetworkServerManager::make(options.links);
        published<NetworkServerManager>(links_);
    }

    if (makes(Part::videoRouter)) {
        auto router = AVServerRouter::Environment::standard(routerTimeline_, *captureSessions_, links_, broadcaster_);
        // The application opens the virtual camera's encoder once its window
        // is drawn, and the tools before they let phones in: its warm-up would
        // otherwise hold the first picture back.
        router.openVirtualCameraEncoderAtStart = false;
        videoRouter_ = AVServerRouter::make(std::move(router));
        published<AVServerRouter>(videoRouter_);
    }
}

Engine::~Engine() { stop(); }

void Engine::stop() {
    if (!running_) return;
    running_ = false;
    unpublishAndDestroy<AVServerRouter>(videoRouter_);
    unpublishAndDestroy<NetworkServerManager>(links_);
    unpublishAndDestroy<CaptureSessionsManager>(captureSessions_);
    routerTimeline_.reset();
    liveTimeline_.reset();
    unpublishAndDestroy<AudioServerRouter>(audioRouter_);
    unpublishAndDestroy<CaptureDeviceBrowser>(devices_);
    unpublishAndDestroy<Broadcaster>(broadcaster_);
    failureEndsRecordingState_.cancel();
    unpublishAndDestroy<TimelineManager>(timelines_);
    unpublishAndDestroy<FilmstripManager>(filmstrip_);
    TimelineEnvironment::install(previousEnvironment_);
    unpublishAndDestroy<RecordingManager>(recordings_);
    anEngineRuns = false;
}

}  // namespace sorven
