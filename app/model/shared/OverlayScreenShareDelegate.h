// What the screen-share drawer asks of the main presenter: the screen or
// window picked as the current scene's base layer (none removes it), that
// the drawer closed, and a notice to show on the canvas (a source that went
// away). Main loop.
#pragma once

#include "app/model/shared/ToastNotice.h"
#include "kit/scenes/ScreenCaptureSessionInputType.h"

namespace sorven {

class OverlayScreenShareDelegate {
public:
    virtual ~OverlayScreenShareDelegate() = default;
    virtual void selectScreenSource(const ScreenCaptureSessionInputType& source) = 0;
    virtual void screenShareDrawerDidClose() = 0;
    virtual void show(const ToastNotice& toast) = 0;
};

}  // namespace sorven
