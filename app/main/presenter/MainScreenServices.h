// The main screen module's environment in the application: the engine's
// timeline manager, video router, recording manager, server manager and
// capture-device browser, the settings and the analytics, the process's
// registry of observers (camera clients, sign-ins), with the
// desktop's ports handed in by the caller. Made once, on the main loop, when the main
// window is built.
#pragma once

#include "app/main/presenter/HotKeys.h"
#include "app/main/presenter/MainWireFrame.h"
#include "app/main/presenter/ScreenCaptureAccess.h"
#include "app/model/shared/DialogHost.h"
#include "app/model/shared/EventSink.h"
#include "app/model/uikit/UrlOpener.h"
#include "kit/wiring/Engine.h"
#include "kit/wiring/ProcessServices.h"

namespace sorven::mainscreen {

struct MainScreenPorts {
    HotKeys* hotKeys = nullptr;
    UrlOpener* urlOpener = nullptr;
    DialogHost* dialogs = nullptr;
};

// X11 grants screen capture with a display server that answers, the one the
// screen sources read ($DISPLAY); there is no prompt to ask for more. A
// session without one (Wayland alone) is refused.
class X11ScreenCaptureAccess final : public ScreenCaptureAccess {
public:
    bool preflight() const override;
    void request() override {}
};

// The engine, the services, the events and the ports must outlive the module.
MainWireFrame::Environment standardMainScreenEnvironment(Engine& engine, const ProcessServices& services,
                                                         EventSink& events, const MainScreenPorts& ports);

}  // namespace sorven::mainscreen
