// The library's one export: the factory the host calls after dlopen.
#include <mutex>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "plugins/camera/CameraPlugin.h"

extern "C" __attribute__((visibility("default"))) SorvenCameraPluginRef sorvenPluginMain(void*,
                                                                                         const SorvenUUIDBytes*) {
    using namespace sorven;
    // Logging can be set up once per process, and the host may ask again.
    static std::once_flag configured;
    std::call_once(configured, [] {
        Constants::configureOnce(EnvironmentConstants());
        Log::setup("DAL");
    });
    return camera::CameraPlugin::shared().ref();
}
