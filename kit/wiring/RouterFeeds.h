// What the recording manager and the filmstrip take from the video and
// audio routers: each router's local, phone and composed scene pictures,
// and the microphone's sound. The engine gives its own routers' streams;
// tests give stand-ins. Each stream is subscribed only when a component
// first needs it (the recording manager when a recording starts).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "kit/live/router/AVServerRouter.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven {

class AudioServerRouter;

struct RouterFeeds {
    AnyPublisher<std::optional<AVServerRouter::RawVideoOutput>> rawVideoOutputs =
        AnyPublisher<std::optional<AVServerRouter::RawVideoOutput>>::never();
    AnyPublisher<std::optional<AVServerRouter::NetworkVideoOutput>> networkVideoOutputs =
        AnyPublisher<std::optional<AVServerRouter::NetworkVideoOutput>>::never();
    AnyPublisher<std::optional<AVServerRouter::SceneVideoOutput>> sceneVideoOutputs =
        AnyPublisher<std::optional<AVServerRouter::SceneVideoOutput>>::never();
    AnyPublisher<std::optional<SampleBuffer>> microphone = AnyPublisher<std::optional<SampleBuffer>>::never();

    // The streams of the routers `video` and `audio` give at each
    // subscription; nothing from a router while it gives none. Both are
    // called where the subscription is made.
    static RouterFeeds following(std::function<std::shared_ptr<AVServerRouter>()> video,
                                 std::function<AudioServerRouter*()> audio);

    // What the recording manager records: each picture by its source id.
    RecordingFeeds forRecording() const;
    // The composed scenes' pictures, by scene id, for the filmstrip.
    AnyPublisher<FilmstripManager::SceneVideoOutput> forFilmstrip() const;
};

}  // namespace sorven
