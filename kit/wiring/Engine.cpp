#include "kit/wiring/Engine.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "kit/account/AuthenticationHelper.h"
#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/audio/PipeWireAudioSink.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/router/TimelineManagerRouterTimeline.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/live/screen/X11Connection.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/livescenes/LinkDefaultScenes.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/PartGate.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/ExportWorkFiles.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/export/ExportServices.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/timeline/recording/SharedTimelineManager.h"
#include "kit/wiring/BroadcasterAudio.h"
#include "kit/wiring/RecordingFailureEndsRecordingState.h"
#include "kit/wiring/RecordingManagerStatus.h"
#include "kit/wiring/TimelineManagerLiveLink.h"

namespace sorven {

// The hooks reach a part through its gate, opened when the part is made and
// closed (waiting for the calls in progress on the filmstrip's and the
// exporters' queues) before it goes.
struct Engine::ContextParts {
    PartGate<const RecordingManager> recordings;
    PartGate<const CaptureDeviceBrowser> devices;
    PartGate<const NetworkServerManager> links;
    PartGate<CaptureSessionsManager> captureSessions;
};

namespace {

std::atomic<bool> anEngineRuns{false};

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

Engine::Engine(Options options)
    : fakeCameras_(FakeCameras::shared()),
      notificationCenter_(SorvenNotificationCenter::shared()),
      contextParts_(std::make_shared<ContextParts>()) {
    // One engine at a time.
    SORVEN_CHECK(!anEngineRuns.exchange(true));
    const auto makes = [&options](Part part) { return options.without.count(part) == 0; };
    const bool showsProject = makes(Part::timelines) || options.scenes.has_value();
    // What a part cannot work without is made too.
    SORVEN_CHECK(!makes(Part::filmstrip) || makes(Part::recordings));
    SORVEN_CHECK(!makes(Part::timelines) || makes(Part::recordings));
    SORVEN_CHECK(!makes(Part::audioRouter) || makes(Part::devices));
    SORVEN_CHECK(!makes(Part::captureSessions) || (makes(Part::devices) && makes(Part::displays) && showsProject));
    SORVEN_CHECK(!makes(Part::videoRouter) || (makes(Part::captureSessions) && makes(Part::links) && showsProject));

    // Every player outside the tests plays its sound through PipeWire.
    PipeWireAudioSink::install();
    makeMachineSide(options);
    makeTimelineSide(options);
    makeLiveSide(options);
    // Where the engine composes on the GL device, the sign-in reports its renderer.
    if (filmstrip_ || videoRouter_) AuthenticationHelper::shared().setGPUNameProvider(glRendererName);
    running_ = true;
}

void Engine::makeMachineSide(const Options& options) {
    const auto makes = [&options](Part part) { return options.without.count(part) == 0; };
    if (makes(Part::displays)) displays_ = std::make_unique<DisplaysAndWindowsBrowser>(X11Connection::open());
    if (makes(Part::devices)) {
        pipeWireNodes_ = PipeWireAudioNodes::shared();
        devices_ = CaptureDeviceBrowser::standard(fakeCameras_, pipeWireNodes_);
        contextParts_->devices.open(*devices_);
    }
}

void Engine::makeTimelineSide(const Options& options) {
    const auto makes = [&options](Part part) { return options.without.count(part) == 0; };
    const auto feeds =
        options.feeds ? *options.feeds
                      : RouterFeeds::following([this] { return videoRouter_; }, [this] { return audioRouter_.get(); });

    if (makes(Part::recordings)) {
        // The process's library, which outlives any engine: the recordings
        // are written in it and the new projects named in it.
        library_ = MediaLibrary::shared();
        RecordingManager::Dependencies recording;
        recording.library = library_;
        recordings_ = std::make_unique<RecordingManager>(MainLoop::shared(), HostClock::shared(), std::move(recording));
        recordings_->setFeeds(feeds.forRecording());
        contextParts_->recordings.open(*recordings_);
    }
    const auto context = makeProjectContext();
    // What a killed export left goes at start even when no project is
    // opened (an opened one sweeps again, Timeline::load).
    if (makes(Part::timelines) && context->processingFolder)
        if (auto folder = context->processingFolder()) ExportWorkFiles::removeLeftovers(*folder);

    if (makes(Part::filmstrip)) {
        FilmstripManager::Dependencies filmstrip;
        filmstrip.recordingStatus = recordings_->recordingStatusPublisher();
        filmstrip.sceneVideoOutputs = feeds.forFilmstrip();
        filmstrip_ = std::make_unique<FilmstripManager>(MainLoop::shared(), compositorServices(), std::move(filmstrip));
    }

    if (makes(Part::timelines)) {
        TimelineManager::Dependencies timeline;
        timeline.context = context;
        timeline.project = options.project;
        if (filmstrip_)
            timeline.setupFilmstrip = [this](const std::shared_ptr<Timeline>& project) {
                filmstrip_->setupForTimeline(project);
            };
        timelines_ = std::make_unique<TimelineManager>(SharedTimelineManager::dependencies(*recordings_, timeline),
                                                       MainLoop::shared());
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
    }

    if (makes(Part::audioRouter)) {
        // One registry connection serves the process, across engines.
        audioRouter_ = std::make_unique<AudioServerRouter>(AudioServerRouter::Environment::standard(
            *devices_, pipeWireNodes_, recordings_ ? std::make_shared<RecordingManagerStatus>(*recordings_) : nullptr,
            broadcaster_ ? std::make_shared<BroadcasterAudio>(*broadcaster_) : nullptr));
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
            MainLoop::shared(),
            CaptureSessionsManager::Environment::standard(*devices_, *displays_, liveTimeline_, fakeCameras_));
        contextParts_->captureSessions.open(*captureSessions_);
    }

    if (makes(Part::links)) {
        links_ = NetworkServerManager::make(MainLoop::shared(), notificationCenter_, UnfinishedBodyBudget::shared(),
                                            options.links);
        contextParts_->links.open(*links_);
    }

    if (makes(Part::videoRouter)) {
        auto router = AVServerRouter::Environment::standard(routerTimeline_, *captureSessions_, links_, broadcaster_);
        // The application opens the virtual camera's encoder once its window
        // is drawn, and the tools before they let phones in: its warm-up would
        // otherwise hold the first picture back.
        router.openVirtualCameraEncoderAtStart = false;
        if (options.composePlainScenesOnCpu) {
            const auto choice = CompositorChoice::decide(std::nullopt, options.composePlainScenesOnCpu);
            router.makePipeline = [choice] {
                ServerVideoPipeline::Environment pipeline;
                pipeline.compositorChoice = choice;
                return ServerVideoPipeline::make(true, MainLoop::shared(), compositorServices(), std::move(pipeline));
            };
        }
        videoRouter_ = AVServerRouter::make(std::move(router));
    }
}

Engine::~Engine() { stop(); }

CompositorServices Engine::compositorServices() { return CompositorServices::standard(); }

ExportServices Engine::exportServices() { return ExportServices::standard(); }

void Engine::stop() {
    if (!running_) return;
    running_ = false;
    videoRouter_.reset();
    contextParts_->links.close();
    links_.reset();
    contextParts_->captureSessions.close();
    captureSessions_.reset();
    routerTimeline_.reset();
    liveTimeline_.reset();
    audioRouter_.reset();
    broadcaster_.reset();
    failureEndsRecordingState_.cancel();
    timelines_.reset();
    filmstrip_.reset();
    contextParts_->recordings.close();
    recordings_.reset();
    contextParts_->devices.close();
    devices_.reset();
    displays_.reset();
    library_.reset();
    anEngineRuns = false;
}

std::shared_ptr<const ProjectContext> Engine::makeProjectContext() const {
    const auto parts = contextParts_;
    auto context = ProjectContext::standalone(library_);
    if (recordings_)
        recordings_->answerFor(*context,
                               std::shared_ptr<const PartGate<const RecordingManager>>(parts, &parts->recordings));
    context->videoInputs = [parts] {
        return parts->devices.ask([](const CaptureDeviceBrowser& devices) { return devices.attachedVideoDevices(); },
                                  [] { return std::vector<VideoCaptureDevicePtr>(); });
    };
    // A new project starts from what is connected now. The timeline manager
    // opens its first project before the link server is made, when no phone
    // can be linked yet.
    context->defaultScenes = [parts] {
        const auto scenes = [&parts](const CaptureDeviceBrowsing& attached) {
            return parts->links.ask(
                [&attached](const NetworkServerManager& links) {
                    return defaultScenes(links.connectionGroup(), attached);
                },
                [&attached] { return defaultScenesWithNoPhone(attached); });
        };
        return parts->devices.ask(scenes, [&scenes] { return scenes(CaptureDeviceBrowsing::none()); });
    };
    // A project's camera fallback starts the sessions its scenes use.
    context->startUsedCaptureSessions = [parts] {
        parts->captureSessions.ask([](CaptureSessionsManager& sessions) { sessions.startUsedCaptureSessions(); });
    };
    return context;
}

}  // namespace sorven
