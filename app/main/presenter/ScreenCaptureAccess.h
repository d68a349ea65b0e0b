// Whether this process may capture the screen, and the request that asks
// the user for it. A check never prompts; a request may show the system's
// own prompt where the system has one. On X11 the grant is a display server
// that answers, and there is no prompt to show.
//
// Main loop.
#pragma once

namespace sorven::mainscreen {

class ScreenCaptureAccess {
public:
    virtual ~ScreenCaptureAccess() = default;
    virtual bool preflight() const = 0;
    virtual void request() = 0;
};

}  // namespace sorven::mainscreen
