// The application's live side for the live-path benchmarks, made as the
// tools make it: the engine on a list of scenes (the link server, the capture
// sessions and their browsers, the video router), its link server listening
// on loopback, one phone of this process ("phone-1", on the phone's side of
// the link) joined over TCP and announced, and, when asked, a camera client
// on the engine's camera socket that takes the virtual camera's frames, as a
// camera plug-in does. The phone's access units take the whole route: its TCP
// socket, the link server, the router's decoder, compositor and encoder, the
// camera socket.
//
// Made, used and destroyed on one thread, which runs the main loop for it
// (`MainLoop::runUntil`), as the application's GUI thread does.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/live/sessions/LiveTimeline.h"
#include "kit/media/ByteBuffer.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

class AVServerRouter;
class Engine;
class NetworkClientManager;
class UnixSocketNetworkConnection;

namespace bench {

class LiveRouterRig {
public:
    static constexpr const char* phoneID = "phone-1";

    struct Options {
        // The first is current; the phone is "phone-1".
        SceneList scenes;
        // Forces the compositors' road for plain scenes; none: the process's.
        std::optional<bool> composePlainScenesOnCpu;
        // A private folder for the camera socket.
        std::filesystem::path socketFolder;
        bool cameraClient = false;
    };

    // Returns once the phone is announced to the router and the camera
    // client (when asked) takes frames, or `error` says what did not come.
    explicit LiveRouterRig(Options options);
    ~LiveRouterRig();
    LiveRouterRig(const LiveRouterRig&) = delete;
    LiveRouterRig& operator=(const LiveRouterRig&) = delete;

    const std::string& error() const { return error_; }
    AVServerRouter& router();
    // The phone sends one access unit over its link; returns at once.
    void send(const ByteBuffer& unit);
    // The encoded frames that reached the camera client.
    int cameraFrames() const { return cameraFrames_->load(); }

private:
    bool wait(const std::function<bool()>& done, const std::string& what);

    const MainLoop::HostScope mainLoopHost_;
    std::unique_ptr<Engine> engine_;
    std::shared_ptr<NetworkClientManager> phone_;
    std::shared_ptr<UnixSocketNetworkConnection> camera_;
    const std::shared_ptr<std::atomic<int>> cameraFrames_ = std::make_shared<std::atomic<int>>(0);
    CancellableSet subscriptions_;
    std::string error_;
};

}  // namespace bench
}  // namespace sorven
