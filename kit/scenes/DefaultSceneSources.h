// What the default scene is chosen from, as it stands at the moment of the
// call: the phones registered with the application, the local video
// devices, the name prefix of this system's own virtual camera, and the
// placeholder picture. kit/livescenes gathers them from the connection
// group, the capture device browser, the build constants and the core
// resources; tests hand in their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/scenes/Camera.h"
#include "kit/scenes/CaptureDeviceBrowsing.h"

namespace sorven {

// The set-up scene's invitation to install the phone app, among the core
// resources (".png").
inline constexpr std::string_view invitationPictureName = "Overlay-Install-Sorven-for-iOS";

struct DefaultSceneSources {
    // In the connection group's table order.
    std::vector<Camera> phones;
    // In the device browser's order.
    std::vector<VideoCaptureDevicePtr> videoInputs;
    // A device whose name contains it (letter case counts) is our own
    // virtual camera and never chosen.
    std::string dalPrefix;
    // "Overlay-Install-Sorven-for-iOS.png"; nothing when it is not installed.
    std::optional<std::filesystem::path> placeholderPicture;
};

}  // namespace sorven
