/*
 * Sets up the camera plug-in inside its host. One process-wide object creates the plug-in, device
 * and stream objects, registers them under the host's numbers and then announces device and
 * stream. The host reference stored on the way is what later lets it ask for the client's name.
 * `streamEnvironment` gathers what a stream needs from its surroundings, partly as callbacks that
 * do their work only when called.
 */
#include "plugins/camera/CameraPlugin.h"

#include <errno.h>

#include <cstdlib>

#include "kit/core/Constants.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/media/PlaceholderPicture.h"
#include "plugins/camera/ApplicationLauncher.h"
#include "plugins/common/Ref.h"

namespace sorven::camera {

CameraPlugin& CameraPlugin::shared() {
    // Never destroyed: host threads may call in while the process exits.
    static auto* plugin = new CameraPlugin;
    return *plugin;
}

CameraPlugin::CameraPlugin() : interfacePointer_(&pluginInterface()) {}

// Falls back to the program name when no host is stored yet, when the host lacks this optional
// entry, or when it answers null or an empty text.
std::string CameraPlugin::clientProcessName() const {
    if (auto* host = host_.load(); host && host->CopyClientProcessName)
        if (auto* text = host->CopyClientProcessName(host)) {
            std::string name(plugin::textOf(text));
            // The name is already copied into a string of its own, so it does not depend on the
            // text released here.
            SorvenRelease(plugin::asRef(text));
            if (!name.empty()) return name;
        }
    // The host's own program name (not /proc's comm, which is cut at 15 bytes).
    return program_invocation_short_name;
}

StreamEnvironment CameraPlugin::streamEnvironment() {
    // The plug-in's process hands its streams its own budget for unfinished
    // bodies.
    StreamEnvironment environment{.bodyBudget = UnfinishedBodyBudget::shared()};
    environment.mainQueue = &mainQueue_;
    // The per-user socket in the user's private folder, never a shared one.
    environment.socketPath = CameraSocketPath::current().string();
    // Captures the plug-in's address, which stays valid because the shared plug-in is never
    // destroyed.
    environment.processName = [this] { return clientProcessName(); };
    environment.launchApplicationIfNeeded = [](const std::string& processName) {
        launchApplicationIfNeeded(processName, installedApplicationRules());
    };
    environment.makePlaceholder = [] { return makePlaceholderPicture(CoreResources::image("BeRightBack")); };
    return environment;
}

std::int32_t CameraPlugin::initializeWithObjectID(SorvenCameraHostRef host, std::uint32_t objectID) {
    // Only the two entries that initialisation calls are required; `CopyClientProcessName` is
    // checked where it is used.
    if (!host || !host->ObjectCreate || !host->ObjectsPublishedAndDied) return SORVEN_CAMERA_ERROR_BAD_OBJECT;
    // Stored before the stream exists, so its process name callback can already reach the host.
    host_.store(host);
    auto& registry = ObjectRegistry::shared();

    auto pluginObject = std::make_shared<Plugin>();
    pluginObject->setCmioObjectID(objectID);
    registry.put(objectID, pluginObject);

    auto device = std::make_shared<Device>();
    std::uint32_t deviceID = 0;
    // Any status other than 0 ends the initialisation and goes back to the caller unchanged.
    if (const auto status =
            host->ObjectCreate(host, ref(), SORVEN_CAMERA_SYSTEM_OBJECT, SORVEN_CAMERA_CLASS_DEVICE, &deviceID))
        return status;
    device->setCmioObjectID(deviceID);
    registry.put(deviceID, device);

    auto stream = std::make_shared<Stream>(streamEnvironment());
    std::uint32_t streamID = 0;
    // The stream is created under the device's number, so the device must have been created first.
    if (const auto status = host->ObjectCreate(host, ref(), deviceID, SORVEN_CAMERA_CLASS_STREAM, &streamID))
        return status;
    stream->setCmioObjectID(streamID);
    registry.put(streamID, stream);
    device->setStreamID(streamID);

    // Announced only after registration, so a host that asks about a number at once finds its
    // object. Each call reports one object published and none died: first the device under the
    // system object, then the stream under the device.
    if (const auto status =
            host->ObjectsPublishedAndDied(host, ref(), SORVEN_CAMERA_SYSTEM_OBJECT, 1, &deviceID, 0, nullptr))
        return status;
    return host->ObjectsPublishedAndDied(host, ref(), deviceID, 1, &streamID, 0, nullptr);
}

}  // namespace sorven::camera
