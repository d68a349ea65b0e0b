// What the debug window reads and the few things it changes, gathered in
// one place: the application passes the engine's shared parts
// (`standardDebugEnvironment`), tests their own server manager, executor
// and stand-ins.
//
// GUI thread: the pages are made and used there, and `main` must run there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/debug/model/DebugAPIHelper.h"
#include "kit/compositing/vision/VisionManager.h"
#include "kit/core/Log.h"
#include "kit/live/capture/CaptureSessionProtocol.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/settings/UserDefault.h"
#include "kit/wiring/Engine.h"
#include "kit/wiring/ProcessServices.h"

namespace sorven {
class AuthenticationHelper;
class NetworkServerManager;
class SorvenNotificationCenter;
class Timeline;
}  // namespace sorven

namespace sorven::debugwindow {

struct DebugEnvironment {
    // The main loop; every page handles its values here.
    Executor* main = nullptr;
    NetworkServerManager* server = nullptr;
    // The project current when the scenes page loads.
    std::function<std::shared_ptr<Timeline>()> currentTimeline;
    AnyPublisher<std::optional<bool>> hardwareDecoding;
    std::function<std::map<std::string, std::shared_ptr<CaptureSessionProtocol>>()> captureSessions;
    std::function<std::map<std::string, std::shared_ptr<VisionManager>>()> phoneVision;
    AnyPublisher<Log::Entry> logs;

    // The account page.
    AuthenticationHelper* authentication = nullptr;
    // The registry whose sign-ins and sign-outs the account page follows;
    // without one it shows the state it was opened with.
    SorvenNotificationCenter* notifications = nullptr;
    UserDefault<bool>* shouldShowLibraryNotification = nullptr;
    UserDefault<std::string>* lastLaunchedVersion = nullptr;
    std::optional<std::string> currentVersion;
    DebugAPIHelper* api = nullptr;

    Duration graphRefreshInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
    Duration captureRefreshInterval = std::chrono::seconds(1);
};

// The engine's parts, the main loop, the sign-in state and the
// application's store of requests, which all outlive the window.
DebugEnvironment standardDebugEnvironment(Engine& engine, const ProcessServices& services, DebugAPIHelper& api);

}  // namespace sorven::debugwindow
