// Tells the user, once a launch, that the virtual camera or the virtual
// microphone is not there: their hosts are separate programs (started beside
// the application or as user units), and without them other programs simply
// list no such device, with nothing in the application saying why. Also
// that the virtual camera is off because this application could not open
// the camera socket its host reads from (something else at its path).
//
// After `delay` (hosts started together with the application get that long
// to appear) both probes run on `worker`, since they may wait on PipeWire;
// the notice, if any, goes to `notify` on `main`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "kit/platform/Executor.h"

namespace sorven::shell {

class VirtualDevicesCheck {
public:
    struct CameraSocketTrouble {
        std::string path;
        std::error_code error;
    };

    struct Environment {
        // Whether the device is there now; may block.
        std::function<bool()> cameraPresent;
        std::function<bool()> microphonePresent;
        // Why the camera socket could not be opened; nothing when it is open.
        std::function<std::optional<CameraSocketTrouble>()> cameraSocketTrouble;
        WorkQueue* worker = nullptr;
        Executor* main = nullptr;
        Duration delay{};
        std::function<void(const std::string& notice)> notify;
    };

    // What the user is told, or nothing when both devices are there and
    // the camera socket is open.
    static std::optional<std::string> notice(bool cameraPresent, bool microphonePresent,
                                             const std::optional<CameraSocketTrouble>& cameraSocket = std::nullopt);

    static void start(std::shared_ptr<const Environment> environment);
};

}  // namespace sorven::shell
