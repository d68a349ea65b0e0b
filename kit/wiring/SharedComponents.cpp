/*
 * Links the process's shared managers at start-up and supplies them with router streams.
 * `configure` runs the sequence: it installs the audio sink, gives the recording manager its
 * feeds, then hands the filmstrip, timeline, environment, audio router and live timeline what they
 * depend on, partly as callbacks so that a manager is reached only when used. `RouterFeeds` works
 * the same way, asking for a router at subscription. `configureOnMainLoop` wraps the sequence in a
 * main loop task, and the install methods pass their argument on to the sign-in state.
 */
#include "kit/wiring/SharedComponents.h"

#include <memory>
#include <utility>

#include "kit/account/AuthenticationHelper.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/audio/PipeWireAudioSink.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/scenes/live/LinkDefaultScenes.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/timeline/recording/SharedTimelineManager.h"
#include "kit/wiring/BroadcasterAudio.h"
#include "kit/wiring/RecordingFailureEndsRecordingState.h"
#include "kit/wiring/RecordingManagerStatus.h"
#include "kit/wiring/TimelineManagerLiveLink.h"

namespace sorven {

namespace {

// A stream of what `make` gives at each subscription: a router asked for
// only when a component first listens to it.
template <class T>
AnyPublisher<T> deferred(std::function<AnyPublisher<T>()> make) {
    return AnyPublisher<T>(
        [make = std::move(make)](Observer<T> observer) { return make().subscribe(std::move(observer)); });
}

template <class T, class Stream>
AnyPublisher<T> ofRouter(const std::function<std::shared_ptr<AVServerRouter>()>& router, Stream stream) {
    return deferred<T>([router, stream]() -> AnyPublisher<T> {
        const auto current = router();
        // The local `current` keeps the router alive through the member call. A null router gives
        // a stream that sends nothing, even if a router appears later.
        return current ? (current.get()->*stream)() : AnyPublisher<T>::never();
    });
}

}  // namespace

RecordingFeeds SharedComponents::RouterFeeds::forRecording() const {
    const auto& feeds = *this;
    using Raw = std::optional<AVServerRouter::RawVideoOutput>;
    using Network = std::optional<AVServerRouter::NetworkVideoOutput>;
    RecordingFeeds recording;
    recording.rawVideoOutputs = feeds.rawVideoOutputs.map([](const Raw& output) -> RecordingFeeds::SourceFrame {
        // No output maps to an empty frame, not to a skipped event.
        if (!output) return std::nullopt;
        return std::make_pair(output->uniqueID, output->sampleBuffer);
    });
    recording.networkVideoOutputs =
        feeds.networkVideoOutputs.map([](const Network& output) -> RecordingFeeds::SourceFrame {
            if (!output) return std::nullopt;
            return std::make_pair(output->deviceID, output->sampleBuffer);
        });
    recording.microphone = feeds.microphone;
    return recording;
}

AnyPublisher<FilmstripManager::SceneVideoOutput> SharedComponents::RouterFeeds::forFilmstrip() const {
    return sceneVideoOutputs.map(
        [](const std::optional<AVServerRouter::SceneVideoOutput>& output) -> FilmstripManager::SceneVideoOutput {
            if (!output) return std::nullopt;
            return std::make_pair(output->sceneID, output->sampleBuffer);
        });
}

SharedComponents::RouterFeeds SharedComponents::RouterFeeds::following(
    std::function<std::shared_ptr<AVServerRouter>()> router) {
    RouterFeeds feeds;
    feeds.rawVideoOutputs =
        ofRouter<std::optional<AVServerRouter::RawVideoOutput>>(router, &AVServerRouter::rawVideoOutputsPublisher);
    feeds.networkVideoOutputs = ofRouter<std::optional<AVServerRouter::NetworkVideoOutput>>(
        router, &AVServerRouter::networkVideoOutputsPublisher);
    feeds.sceneVideoOutputs =
        ofRouter<std::optional<AVServerRouter::SceneVideoOutput>>(router, &AVServerRouter::sceneVideoOutputsPublisher);
    // Does not use `router`: the sound comes from the shared audio router, which is not asked for
    // before a component subscribes.
    feeds.microphone =
        deferred<std::optional<SampleBuffer>>([] { return AudioServerRouter::shared().sampleBufferPublisher(); });
    return feeds;
}

SharedComponents::RouterFeeds SharedComponents::RouterFeeds::sharedRouters() {
    // `shared_from_this` throws `std::bad_weak_ptr` unless a shared pointer already owns the
    // router, so the shared instance must be held by one. The lambda runs per subscription, so
    // building the feeds makes no router.
    return following([] { return AVServerRouter::shared().shared_from_this(); });
}

void SharedComponents::configure(RouterFeeds feeds) {
    // Every player outside the tests plays its sound through PipeWire.
    PipeWireAudioSink::install();
    auto& recordings = RecordingManager::shared();
    recordings.setFeeds(feeds.forRecording());

    FilmstripManager::Dependencies filmstrip;
    filmstrip.recordingStatus = recordings.recordingStatusPublisher();
    filmstrip.sceneVideoOutputs = feeds.forFilmstrip();
    FilmstripManager::configureShared(std::move(filmstrip));

    TimelineManager::Dependencies timeline;
    // Asks for the filmstrip only when a project is handed over, by which time `configureShared`
    // above has been given its dependencies.
    timeline.setupFilmstrip = [](const std::shared_ptr<Timeline>& project) {
        FilmstripManager::shared().setupForTimeline(project);
    };
    SharedTimelineManager::configure(std::move(timeline));
    // A project's camera fallback starts the sessions its scenes use; a new
    // project starts from what is connected now.
    auto environment = std::make_shared<TimelineEnvironment>(*TimelineEnvironment::current());
    // Only these two callbacks change on the copy; the rest of the current environment carries
    // over. The copy is complete before `install` puts it in place.
    environment->startUsedCaptureSessions = [] { CaptureSessionsManager::shared().startUsedCaptureSessions(); };
    environment->defaultScenes = [] { return defaultScenes(); };
    TimelineEnvironment::install(std::move(environment));
    // Installed for the process, as the managers it joins live as long.
    static Cancellable failureEndsRecordingState = RecordingFailureEndsRecordingState::install(
        recordings.recordingStatusPublisher(), MainLoop::shared(), [] { return &TimelineManager::shared(); });

    AudioServerRouter::setSharedLinks(std::make_shared<RecordingManagerStatus>(recordings),
                                      std::make_shared<BroadcasterAudio>(Broadcaster::shared()));
    // The lambda delays `TimelineManager::shared()` until the link is used; passing the manager
    // itself would create it here.
    LiveTimelineManager::setShared(
        std::make_shared<TimelineManagerLiveLink>([]() -> TimelineManager& { return TimelineManager::shared(); }));

    // This is a default: an application that wants its own provider must install it after this
    // call, or this line replaces it.
    installGPUNameProvider(glRendererName);
}

void SharedComponents::configureOnMainLoop(RouterFeeds feeds) {
    bool configured = false;
    MainLoop::shared().post([&] {
        configure(std::move(feeds));
        // Set only after `configure` returns, so the wait below does not take a half-linked graph
        // for a finished one.
        configured = true;
    });
    // Posting alone would not run the task when the calling thread is the one that pumps the loop;
    // `runUntil` pumps it here and tests the flag.
    MainLoop::shared().runUntil([&] { return configured; }, std::chrono::hours(1));
}

void SharedComponents::installAnalyticsClient(std::shared_ptr<AnalyticsClient> client) {
    AuthenticationHelper::shared().setAnalyticsClient(std::move(client));
}

void SharedComponents::installGPUNameProvider(std::function<std::string()> provider) {
    AuthenticationHelper::shared().setGPUNameProvider(std::move(provider));
}

std::string SharedComponents::glRendererName() {
    // Opens the device on first use; only asked when a user signs in.
    const auto device = SharedGpu::device();
    // A null device gives an empty name instead of being dereferenced.
    return device ? device->name() : std::string();
}

}  // namespace sorven
