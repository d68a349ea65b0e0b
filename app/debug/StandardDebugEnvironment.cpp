/*
 * Gathers what the debug pages need from the engine and the process services into one value. Much
 * of it is pointers and closures that refer to those objects without owning them, so the objects
 * must outlive every copy of the environment.
 */
#include "app/debug/DebugEnvironment.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/core/BuildInfo.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::debugwindow {

DebugEnvironment standardDebugEnvironment(Engine& engine, const ProcessServices& services, DebugAPIHelper& api) {
    DebugEnvironment e;
    e.main = &services.main;
    e.server = &engine.links();
    // A closure rather than a value, so each call asks for the timeline current at that moment;
    // the two debug-info closures below work the same way.
    e.currentTimeline = [&timelines = engine.timelines()] { return timelines.currentTimeline(); };
    e.hardwareDecoding = engine.videoRouter().isUsingHardwareAcceleratedVideoDecoderPublisher();
    e.captureSessions = [&sessions = engine.captureSessions()] { return sessions.captureSessionDebugInfo(); };
    e.phoneVision = [&router = engine.videoRouter()] { return router.captureSessionDebugInfo(); };
    e.logs = Log::logs();
    e.authentication = &services.account;
    e.notifications = &services.notifications;
    // The address of the setting itself, not of a copy.
    e.shouldShowLibraryNotification = &PersistentSettings::shouldShowLibraryNotification();
    e.lastLaunchedVersion = &PersistentSettings::lastLaunchedVersion();
    e.currentVersion = BuildInfo::version();
    e.api = &api;
    return e;
}

}  // namespace sorven::debugwindow
