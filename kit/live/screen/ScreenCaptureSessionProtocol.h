// What the capture-session manager drives on a screen session besides the
// common session interface: pointing it at a display or window, in the
// modern form (with the source's shareable content) or the legacy one.
// ScreenCaptureSession is the real one; tests of the manager stand in for
// it. Thread rules are CaptureSessionProtocol's.
#pragma once

#include "kit/live/capture/CaptureSessionProtocol.h"
#include "kit/live/screen/ShareableContent.h"
#include "kit/scenes/ScreenCaptureSessionInputType.h"

namespace sorven {

class ScreenCaptureSessionProtocol : public CaptureSessionProtocol {
public:
    virtual void switchInput(const ScreenCaptureSessionInputType& source, const ShareableContent& shareableContent) = 0;
    virtual void switchInputLegacy(const ScreenCaptureSessionInputType& source) = 0;
};

}  // namespace sorven
