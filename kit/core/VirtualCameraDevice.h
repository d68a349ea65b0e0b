// How this system's own virtual camera shows itself to programs that list
// cameras. The camera host publishes it as a PipeWire video node and, where
// the user made one for it, writes it to a v4l2loopback device whose card
// name carries the camera's prefix (ConditionalConstants::DALprefix, given
// with the module's `card_label=`). The host picks its device by this rule
// and the device browser recognises the same device by it, so the program
// picture is never taken for a real camera.
//
// Pure functions; any thread.
#pragma once

#include <string_view>

namespace sorven {

struct VirtualCameraDevice {
    // The node name of the camera host's PipeWire video source: a camera
    // list that takes PipeWire video nodes treats it as this camera too.
    static constexpr char pipeWireNodeName[] = "sorven-camera";

    // Either name the v4l2loopback module has reported as its driver.
    static bool isLoopbackDriver(std::string_view driver);

    // A loopback device whose card name holds `cardPrefix` anywhere, case
    // sensitive; nothing matches an empty prefix.
    static bool isVirtualCameraLoopback(std::string_view driver, std::string_view card, std::string_view cardPrefix);
};

}  // namespace sorven
