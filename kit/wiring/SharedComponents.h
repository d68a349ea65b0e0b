// The composition root: links the process's shared components to one
// another at start-up, so that the application and the tools run one graph.
//
// - The timeline manager follows the recording manager (clips open and
//   close with the recording) and hands every project it takes to the
//   filmstrip.
// - The recording manager records the video router's local and phone
//   pictures, each by its source id, and the audio router's sound.
// - The filmstrip follows the recording status and the video router's
//   composed scene pictures (the live thumbnails of the clip being recorded).
// - The audio router learns from the recording manager whether a recording
//   runs and sends its sound to the broadcaster.
// - The capture sessions take their scenes from the timeline manager's
//   project, and a project's camera fallback starts the sessions its scenes
//   use.
// - The sign-in state reports the GL renderer as the GPU's name until the
//   application installs its own provider; the application installs the
//   analytics client here too.
//
// Called once, on the main loop, before the first use of any of those
// shared components (after the broadcaster's own options are set). It makes
// the recording manager, the broadcaster and the sign-in state; the
// timeline manager, the filmstrip and the routers are still made on their
// first use, the routers at the latest when a recording starts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/account/AnalyticsClient.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven {

struct SharedComponents {
    // What the shared components take from the video and audio routers.
    // Each stream is subscribed only when a component first needs it.
    struct RouterFeeds {
        AnyPublisher<std::optional<AVServerRouter::RawVideoOutput>> rawVideoOutputs =
            AnyPublisher<std::optional<AVServerRouter::RawVideoOutput>>::never();
        AnyPublisher<std::optional<AVServerRouter::NetworkVideoOutput>> networkVideoOutputs =
            AnyPublisher<std::optional<AVServerRouter::NetworkVideoOutput>>::never();
        AnyPublisher<std::optional<AVServerRouter::SceneVideoOutput>> sceneVideoOutputs =
            AnyPublisher<std::optional<AVServerRouter::SceneVideoOutput>>::never();
        AnyPublisher<std::optional<SampleBuffer>> microphone = AnyPublisher<std::optional<SampleBuffer>>::never();

        // The pictures of the router `router` gives at each subscription
        // (none while it gives none), with the shared audio router's sound.
        static RouterFeeds following(std::function<std::shared_ptr<AVServerRouter>()> router);
        // The process's video and audio routers.
        static RouterFeeds sharedRouters();

        // What the recording manager records: each picture by its source id.
        RecordingFeeds forRecording() const;
        // The composed scenes' pictures, by scene id, for the filmstrip.
        AnyPublisher<FilmstripManager::SceneVideoOutput> forFilmstrip() const;
    };

    static void configure(RouterFeeds feeds = RouterFeeds::sharedRouters());
    // For a tool whose main thread pumps the main loop only while it waits:
    // `configure` in a task of the main loop, pumped until it has run.
    static void configureOnMainLoop(RouterFeeds feeds = RouterFeeds::sharedRouters());

    // The analytics client the sign-in state reports to; without one
    // nothing is sent.
    static void installAnalyticsClient(std::shared_ptr<AnalyticsClient> client);
    // The GPU name reported with the signed-in user; empty reads "unknown".
    static void installGPUNameProvider(std::function<std::string()> provider);
    // The name of the GL renderer the process composes on; empty without one.
    static std::string glRendererName();
};

}  // namespace sorven
