// What the camera drawer asks of the main presenter: the camera picked for
// the current scene (with the phone lens picked on its tile, when any), the
// connect-a-phone dialog, and that the drawer closed. Main loop.
#pragma once

#include <optional>

#include "kit/messages/DeviceInformation.h"
#include "kit/scenes/Camera.h"

namespace sorven {

class OverlayCameraDelegate {
public:
    virtual ~OverlayCameraDelegate() = default;
    virtual void selectCamera(const std::optional<Camera>& camera, DeviceInformation::CaptureDevicePtr lens) = 0;
    virtual void showConnectPhoneDialog() = 0;
    virtual void cameraDrawerDidHide() = 0;
};

}  // namespace sorven
