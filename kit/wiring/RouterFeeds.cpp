/*
 * Builds streams that look up their router at the moment of subscription, then reshapes them for
 * two consumers. `following` fills the four streams from its callbacks, the video ones through
 * `ofRouter` and the microphone directly through `deferred`. `forRecording` and `forFilmstrip`
 * turn the routers' picture outputs into pairs of source id and sample buffer.
 */
#include "kit/wiring/RouterFeeds.h"

#include <utility>

#include "kit/live/audio/AudioServerRouter.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {

namespace {

// A stream of what `make` gives at each subscription: a router asked for
// only when a component first listens to it.
template <class T>
AnyPublisher<T> deferred(std::function<AnyPublisher<T>()> make) {
    // Two subscriptions call `make` twice and may reach different routers.
    return AnyPublisher<T>(
        [make = std::move(make)](Observer<T> observer) { return make().subscribe(std::move(observer)); });
}

template <class T, class Stream>
AnyPublisher<T> ofRouter(const std::function<std::shared_ptr<AVServerRouter>()>& router, Stream stream) {
    // Both captures are copies, as the lambda outlives the `router` reference. With no router this
    // subscription stays silent for good: a router that appears later is seen only by a new
    // subscription.
    return deferred<T>([router, stream]() -> AnyPublisher<T> {
        const auto current = router();
        return current ? (current.get()->*stream)() : AnyPublisher<T>::never();
    });
}

}  // namespace

RouterFeeds RouterFeeds::following(std::function<std::shared_ptr<AVServerRouter>()> video,
                                   std::function<AudioServerRouter*()> audio) {
    RouterFeeds feeds;
    feeds.rawVideoOutputs =
        ofRouter<std::optional<AVServerRouter::RawVideoOutput>>(video, &AVServerRouter::rawVideoOutputsPublisher);
    feeds.networkVideoOutputs = ofRouter<std::optional<AVServerRouter::NetworkVideoOutput>>(
        video, &AVServerRouter::networkVideoOutputsPublisher);
    feeds.sceneVideoOutputs =
        ofRouter<std::optional<AVServerRouter::SceneVideoOutput>>(video, &AVServerRouter::sceneVideoOutputsPublisher);
    feeds.microphone = deferred<std::optional<SampleBuffer>>([audio = std::move(audio)] {
        auto* current = audio();
        return current ? current->sampleBufferPublisher() : AnyPublisher<std::optional<SampleBuffer>>::never();
    });
    return feeds;
}

RecordingFeeds RouterFeeds::forRecording() const {
    using Raw = std::optional<AVServerRouter::RawVideoOutput>;
    using Network = std::optional<AVServerRouter::NetworkVideoOutput>;
    RecordingFeeds recording;
    recording.rawVideoOutputs = rawVideoOutputs.map([](const Raw& output) -> RecordingFeeds::SourceFrame {
        // An empty output stays an empty frame instead of being dropped, so the recorder is told
        // when there is no picture.
        if (!output) return std::nullopt;
        return std::make_pair(output->uniqueID, output->sampleBuffer);
    });
    recording.networkVideoOutputs = networkVideoOutputs.map([](const Network& output) -> RecordingFeeds::SourceFrame {
        if (!output) return std::nullopt;
        return std::make_pair(output->deviceID, output->sampleBuffer);
    });
    recording.microphone = microphone;
    return recording;
}

AnyPublisher<FilmstripManager::SceneVideoOutput> RouterFeeds::forFilmstrip() const {
    return sceneVideoOutputs.map(
        [](const std::optional<AVServerRouter::SceneVideoOutput>& output) -> FilmstripManager::SceneVideoOutput {
            if (!output) return std::nullopt;
            return std::make_pair(output->sceneID, output->sampleBuffer);
        });
}

}  // namespace sorven
