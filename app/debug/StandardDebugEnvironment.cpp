#include "app/debug/DebugEnvironment.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/core/BuildInfo.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::debugwindow {

DebugEnvironment standardDebugEnvironment() {
    DebugEnvironment e;
    e.main = &MainLoop::shared();
    e.server = &NetworkServerManager::shared();
    e.currentTimeline = [] { return TimelineManager::shared().currentTimeline(); };
    e.hardwareDecoding = AVServerRouter::shared().isUsingHardwareAcceleratedVideoDecoderPublisher();
    e.captureSessions = [] { return CaptureSessionsManager::shared().captureSessionDebugInfo(); };
    e.phoneVision = [] { return AVServerRouter::shared().captureSessionDebugInfo(); };
    e.logs = Log::logs();
    e.authentication = &AuthenticationHelper::shared();
    e.shouldShowLibraryNotification = &PersistentSettings::shouldShowLibraryNotification();
    e.lastLaunchedVersion = &PersistentSettings::lastLaunchedVersion();
    e.currentVersion = BuildInfo::version();
    e.api = &DebugAPIHelper::shared();
    return e;
}

}  // namespace sorven::debugwindow
