// The common face of the video sources the capture-session manager runs for
// the scenes: camera sessions (VideoDeviceCaptureSession) and screen
// sessions. The manager keeps them by source id behind this interface,
// starts and stops them, subscribes to their pictures and picks the sessions
// of one kind by their concrete type (dynamic_cast), so sessions are shared
// objects (std::shared_ptr), never copied.
//
// Threads: `start`, `stop`, `isRunning` and `updateFPS` may be called from
// any thread and are safe in any state. Pictures are published on a thread of
// the session (a camera: its "co.sorven.CaptureSession.<UUID>" queue);
// subscribers that need another queue move there themselves (receiveOn).
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "kit/core/FPS.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class CaptureSessionProtocol {
public:
    virtual ~CaptureSessionProtocol() = default;

    // Every captured picture as a sample buffer (the pixel format is the
    // concrete session's). A new subscriber first receives the latest
    // value, which is nothing before the first picture.
    virtual AnyPublisher<std::optional<SampleBuffer>> output() const = 0;
    // Whether the session is capturing now.
    virtual bool isRunning() const = 0;
    // Starts capturing; nothing when already running.
    virtual void start() = 0;
    // Stops capturing; nothing when not running.
    virtual void stop() = 0;
    // Asks for pictures at this rate. By default nothing happens: a camera
    // delivers at the rate its device is configured for.
    virtual void updateFPS(FPS) {}
    // The concrete type's name without its namespaces
    // ("VideoDeviceCaptureSession"), for developers' listings.
    virtual std::string typeName() const {
        const char* mangled = typeid(*this).name();
        std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, nullptr),
                                                     std::free);
        std::string name = plain ? plain.get() : mangled;
        const auto colons = name.rfind("::");
        return colons == std::string::npos ? name : name.substr(colons + 2);
    }

protected:
    CaptureSessionProtocol() = default;
    CaptureSessionProtocol(const CaptureSessionProtocol&) = delete;
    CaptureSessionProtocol& operator=(const CaptureSessionProtocol&) = delete;
};

}  // namespace sorven
