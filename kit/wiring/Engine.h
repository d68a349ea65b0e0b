// The process's engine: makes the shared components once, in the order they
// depend on one another, links them as the composition root describes
// (SharedComponents.h), and takes them apart in the reverse order.
//
// Made first by the application, before any window, on the main loop; every
// screen receives it (or the references it needs) from its builder. While it
// lives, each component's `shared()` reads the one it made, so engine code
// and tools that still reach a component that way see the same object.
//
// Order of making: the recording manager (the writers' owner), the
// filmstrip (follows the recording status), the timeline manager (follows
// the recording manager, hands projects to the filmstrip), the broadcaster,
// the capture device browser, the audio router (linked to the recording
// manager and the broadcaster), the capture sessions (follow the timeline
// manager's project), the link server, and last the video router (reads the
// sessions, the link server and the timeline manager; its virtual camera's
// encoder opens when the application asks, once its window is drawn, or
// with the first picture a camera client takes). `stop` undoes it
// backwards: the video router first, as it holds the link server and the
// sessions; then the links, the capture, the audio router, and last the
// writers, so a recording still running gets every picture already routed.
//
// One engine at a time; `stop` (or the destructor) runs on the main loop.
#pragma once

#include <memory>

#include "kit/platform/Cancellable.h"
#include "kit/wiring/SharedComponents.h"

namespace sorven {

class AVServerRouter;
class AudioServerRouter;
class Broadcaster;
class CaptureDeviceBrowser;
class CaptureSessionsManager;
class FilmstripManager;
class LiveTimelineManager;
class NetworkServerManager;
class RecordingManager;
struct TimelineEnvironment;
class TimelineManager;

class Engine {
public:
    // Makes and links every component; the routers' pictures reach the
    // recording manager and the filmstrip through the engine's own routers.
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Takes the components apart, newest first; the second call does nothing.
    void stop();
    bool isRunning() const { return running_; }

    RecordingManager& recordings() { return *recordings_; }
    FilmstripManager& filmstrip() { return *filmstrip_; }
    TimelineManager& timelines() { return *timelines_; }
    Broadcaster& broadcaster() { return *broadcaster_; }
    CaptureDeviceBrowser& devices() { return *devices_; }
    AudioServerRouter& audioRouter() { return *audioRouter_; }
    CaptureSessionsManager& captureSessions() { return *captureSessions_; }
    NetworkServerManager& links() { return *links_; }
    AVServerRouter& videoRouter() { return *videoRouter_; }

private:
    bool running_ = false;
    std::shared_ptr<const TimelineEnvironment> previousEnvironment_;
    std::shared_ptr<LiveTimelineManager> previousLiveTimeline_;

    std::unique_ptr<RecordingManager> recordings_;
    std::unique_ptr<FilmstripManager> filmstrip_;
    std::unique_ptr<TimelineManager> timelines_;
    Cancellable failureEndsRecordingState_;
    std::unique_ptr<Broadcaster> broadcaster_;
    std::unique_ptr<CaptureDeviceBrowser> devices_;
    std::unique_ptr<AudioServerRouter> audioRouter_;
    std::unique_ptr<CaptureSessionsManager> captureSessions_;
    std::shared_ptr<NetworkServerManager> links_;
    std::shared_ptr<AVServerRouter> videoRouter_;
};

}  // namespace sorven
