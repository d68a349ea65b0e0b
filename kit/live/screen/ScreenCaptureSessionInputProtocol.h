// What every input of a screen capture session does: publish pictures of
// its source as optional '420f' sample buffers (the current value first,
// then every new one), start and stop, take a new source in the modern form
// (with the display or window it names) or the legacy form, and change its
// rate. Implemented by ScreenCaptureSessionInput (modern) and the two
// legacy inputs. Threads: see each input.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kit/core/FPS.h"
#include "kit/live/screen/ShareableContent.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/scenes/ScreenCaptureSessionInputType.h"

namespace sorven {

class ScreenCaptureSessionInputProtocol {
public:
    virtual ~ScreenCaptureSessionInputProtocol() = default;

    virtual AnyPublisher<std::optional<SampleBuffer>> output() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void updateInputSourceLegacy(const ScreenCaptureSessionInputType& source) = 0;
    virtual void updateInputSource(const ScreenCaptureSessionInputType& source,
                                   const ShareableContent& shareableContent) = 0;
    virtual void updateFPS(FPS fps) = 0;
    // Called (on a thread of the input) when its capture ends with an error
    // it cannot recover from; the input has stopped itself by then.
    virtual void setStreamStoppedHandler(std::function<void(const std::string& error)>) {}

protected:
    ScreenCaptureSessionInputProtocol() = default;
    ScreenCaptureSessionInputProtocol(const ScreenCaptureSessionInputProtocol&) = delete;
    ScreenCaptureSessionInputProtocol& operator=(const ScreenCaptureSessionInputProtocol&) = delete;
};

}  // namespace sorven
