// The process's engine, the one maker of its graph: it makes the ten parts
// once, in the order they depend on one another, hands each the references
// it made of its siblings (in the part's environment), and takes them apart
// in the reverse order. No part reaches a sibling any other way, and no
// part can be reached from outside but through the engine.
//
// The application makes it first, before any window, on the main loop, and
// every screen receives it (or the references it needs) from its builder.
// The tools make it the same way, leaving out what they do not run
// (`Options`).
//
// Order of making: the displays-and-windows browser and the capture device
// browser (the machine's screens and cameras, which the project model asks
// about: the first project already sees them), the recording manager (the
// writers' owner), the filmstrip (follows the recording status and the
// video router's scene pictures), the timeline manager (follows the
// recording manager, hands projects to the filmstrip; its projects read
// the engine's project context), the broadcaster, the audio router (the
// devices' microphones; follows the recording manager's status, sends
// sound to the broadcaster), the capture sessions (the devices' cameras and
// the screens, the timeline manager's project), the link server,
// and last the video router (the project, the sessions' pictures, the link
// server's phones and camera clients, the broadcaster for the program
// picture; its virtual camera's encoder opens when the application asks,
// once its window is drawn, or with the first picture a camera client
// takes). The recording manager records the routers' pictures and sound,
// which it asks for only when a recording starts, so it is made before
// them. `stop` undoes it backwards: the video router first, as it holds the
// link server and the sessions; then the links, the capture, the audio
// router, the writers, so a recording still running gets every picture
// already routed, and last the browsers. A project that outlives the engine
// sees no recording, no devices and no phone from then on.
//
// One engine at a time; it is made and stopped (or destroyed) on the main
// loop.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>

#include "kit/compositing/pipelines/CompositorServices.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/sessions/LiveTimeline.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Check.h"
#include "kit/wiring/RouterFeeds.h"

namespace sorven {

class AVServerRouter;
class AudioServerRouter;
class Broadcaster;
class CaptureDeviceBrowser;
class CaptureSessionsManager;
class DisplaysAndWindowsBrowser;
struct ExportServices;
class FakeCameras;
class FilmstripManager;
class MediaLibrary;
class PipeWireAudioNodes;
struct ProjectContext;
class RecordingManager;
class RouterTimeline;
class SorvenNotificationCenter;
class TimelineManager;

class Engine {
public:
    // The parts, in the order of making.
    enum class Part {
        displays,
        devices,
        recordings,
        filmstrip,
        timelines,
        broadcaster,
        audioRouter,
        captureSessions,
        links,
        videoRouter,
    };
    static constexpr Part allParts[] = {Part::displays,  Part::devices,     Part::recordings,  Part::filmstrip,
                                        Part::timelines, Part::broadcaster, Part::audioRouter, Part::captureSessions,
                                        Part::links,     Part::videoRouter};

    // What a tool or a test changes of the application's engine.
    struct Options {
        // Parts not made. A part needs those it cannot work without made
        // too: the filmstrip and the timeline manager the recording manager;
        // the audio router the device browser; the capture sessions both
        // browsers; the video router the capture sessions and the link
        // server; the capture sessions and the video router a project (the
        // timeline manager's, or `scenes`). Without the others a part goes on
        // as if they were idle: nothing recorded, nothing broadcast, no
        // thumbnails, no phone linked, no device or screen attached, no
        // picture or sound to record.
        std::set<Part> without;
        // Where the link server listens.
        NetworkServerManager::Options links;
        // The scenes the capture sessions and the video router show, the
        // first current, in place of the timeline manager's project: a tool
        // that runs a list of scenes without a project.
        std::optional<SceneList> scenes;
        // The package the timeline manager opens in place of the last opened
        // project, which it then leaves as it was: a tool's.
        std::optional<std::filesystem::path> project;
        // What the recording manager and the filmstrip take in place of the
        // engine's own routers' streams.
        std::optional<RouterFeeds> feeds;
        // FFmpeg's debug messages go to the debug log (the broadcaster's).
        bool verboseFFmpegLog = false;
        // Where the video router's compositors compose plain scenes: on the
        // CPU (true) or on the GL device (false), in place of the process's
        // choice (the setting "composePlainScenesOnCPU", else the device),
        // which is made once a process: a tool that sets one engine after
        // another on each road, to compare them in one run.
        std::optional<bool> composePlainScenesOnCpu;

        // Only `parts` (and nothing else) made.
        static Options only(std::initializer_list<Part> parts);
    };

    // The application's engine: every part.
    Engine();
    explicit Engine(Options options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Takes the parts apart, newest first; the second call does nothing.
    void stop();
    bool isRunning() const { return running_; }

    // The parts it made; asking for one it did not make (or after `stop`)
    // is a fault.
    DisplaysAndWindowsBrowser& displays() { return made(displays_); }
    CaptureDeviceBrowser& devices() { return made(devices_); }
    RecordingManager& recordings() { return made(recordings_); }
    FilmstripManager& filmstrip() { return made(filmstrip_); }
    TimelineManager& timelines() { return made(timelines_); }
    Broadcaster& broadcaster() { return made(broadcaster_); }
    AudioServerRouter& audioRouter() { return made(audioRouter_); }
    CaptureSessionsManager& captureSessions() { return made(captureSessions_); }
    NetworkServerManager& links() { return made(links_); }
    AVServerRouter& videoRouter() { return made(videoRouter_); }
    // The process's PipeWire registry, which the device browser and the
    // audio router read: for the application to follow the virtual
    // camera's node. Made with the device browser.
    std::shared_ptr<PipeWireAudioNodes> pipeWireNodes() const { return pipeWireNodes_; }
    // The process's fake cameras, which the device browser lists and the
    // capture sessions open: for a tool that opens a listed camera itself.
    const FakeCameras& fakeCameras() const { return fakeCameras_; }
    // What the engine's compositors take from the process: for the exports
    // made beside it.
    static CompositorServices compositorServices();
    // What those exports sign and analyse with.
    static ExportServices exportServices();

private:
    // The parts the project context's answers reach, while they run.
    struct ContextParts;

    template <class Pointer>
    static typename Pointer::element_type& made(const Pointer& part) {
        SORVEN_CHECK(part != nullptr);
        return *part;
    }
    // What the engine's projects read: the recording manager's answers, the
    // attached cameras, the phones and cameras a new project starts from,
    // the capture sessions a project's camera fallback starts; each while
    // its part runs, as in a process without it otherwise.
    std::shared_ptr<const ProjectContext> makeProjectContext() const;
    void makeMachineSide(const Options& options);
    void makeTimelineSide(const Options& options);
    void makeLiveSide(const Options& options);

    bool running_ = false;
    // The process's, outliving every engine.
    const FakeCameras& fakeCameras_;
    // The process's registry of observers, which the link server's camera
    // socket tells of its clients; outlives every engine.
    SorvenNotificationCenter& notificationCenter_;
    std::shared_ptr<ContextParts> contextParts_;
    // The process's media library, held while a part that writes in it runs.
    std::shared_ptr<MediaLibrary> library_;

    std::unique_ptr<DisplaysAndWindowsBrowser> displays_;
    // The process's, outliving every engine.
    std::shared_ptr<PipeWireAudioNodes> pipeWireNodes_;
    std::unique_ptr<CaptureDeviceBrowser> devices_;
    std::unique_ptr<RecordingManager> recordings_;
    std::unique_ptr<FilmstripManager> filmstrip_;
    std::unique_ptr<TimelineManager> timelines_;
    Cancellable failureEndsRecordingState_;
    // Shared with the video router's program picture hand-off, which may
    // still run on a compositing thread while the router goes.
    std::shared_ptr<Broadcaster> broadcaster_;
    std::unique_ptr<AudioServerRouter> audioRouter_;
    // The project the live side shows.
    std::shared_ptr<LiveTimelineManager> liveTimeline_;
    std::shared_ptr<RouterTimeline> routerTimeline_;
    std::unique_ptr<CaptureSessionsManager> captureSessions_;
    std::shared_ptr<NetworkServerManager> links_;
    std::shared_ptr<AVServerRouter> videoRouter_;
};

}  // namespace sorven
