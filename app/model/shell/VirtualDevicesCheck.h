// Tells the user that the virtual camera or the virtual microphone is not
// there: their hosts are separate programs (started beside the application
// or as user units), and without them other programs simply list no such
// device, with nothing in the application saying why. Also that the
// virtual camera is off because this application could not open the camera
// socket its host reads from (something else at its path).
//
// After `delay` (hosts started together with the application get that long
// to appear) both probes run on `worker`, since they may wait on PipeWire;
// the notice, if any, goes to `notify` on `main`. From then on both devices
// are followed: their hosts publish them again when they restart or when
// PipeWire comes back, so a device back within `delay` is no news. Gone for
// `delay`, a device is named again, together with the other one when that
// is missing too and the user has not heard so; back after the user was
// told it is missing, the user is told it is back, together with the other
// one when both were missing (the first back waits up to `delay` for the
// other), since one notice replaces the last.
// A camera whose socket could not be opened is off whatever its host
// does: it is not followed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"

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
        // Each device's presence from the start on: its current value
        // first, then each change, on any thread.
        AnyPublisher<bool> cameraPresence;
        AnyPublisher<bool> microphonePresence;
        WorkQueue* worker = nullptr;
        Executor* main = nullptr;
        Duration delay{};
        std::function<void(const std::string& notice)> notify;
    };

    // What the user is told, or nothing when both devices are there and
    // the camera socket is open.
    static std::optional<std::string> notice(bool cameraPresent, bool microphonePresent,
                                             const std::optional<CameraSocketTrouble>& cameraSocket = std::nullopt);
    // What the user is told when a device they heard was missing is back;
    // nothing when neither is.
    static std::optional<std::string> backNotice(bool cameraBack, bool microphoneBack);

    // Following the devices ends with the returned subscription.
    [[nodiscard]] static Cancellable start(std::shared_ptr<const Environment> environment);
};

}  // namespace sorven::shell
