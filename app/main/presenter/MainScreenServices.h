// The main screen module's environment in the application: the process's
// timeline manager, video router, recording manager, server manager,
// capture-device browser, settings and analytics, with the desktop's ports
// handed in by the caller. Made once, on the main loop, when the main
// window is built.
#pragma once

#include "app/main/presenter/HotKeys.h"
#include "app/main/presenter/MainWireFrame.h"
#include "app/main/presenter/ScreenCaptureAccess.h"
#include "app/presenter/DialogPresenter.h"
#include "app/presenter/UrlOpener.h"

namespace sorven::mainscreen {

struct MainScreenPorts {
    HotKeys* hotKeys = nullptr;
    UrlOpener* urlOpener = nullptr;
    DialogPresenter* dialogs = nullptr;
};

// X11 grants screen capture with a display server that answers, the one the
// screen sources read ($DISPLAY); there is no prompt to ask for more. A
// session without one (Wayland alone) is refused.
class X11ScreenCaptureAccess final : public ScreenCaptureAccess {
public:
    bool preflight() const override;
    void request() override {}
};

// The ports must outlive the module.
MainWireFrame::Environment standardMainScreenEnvironment(const MainScreenPorts& ports);

}  // namespace sorven::mainscreen
