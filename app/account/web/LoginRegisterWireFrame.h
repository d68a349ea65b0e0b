// Builds the sign-in screen: view, presenter, interactor and wire-frame,
// linked, with the view loaded (cookies cleared, script installed,
// "show_signup_modal" sent); and the window "Log in / Register" around it,
// centred and not yet shown. The caller keeps the window.
//
// GUI thread only.
#pragma once

#include "app/account/presenter/LoginRegisterInteractor.h"
#include "app/account/presenter/LoginRegisterPresenter.h"
#include "app/presenter/UrlOpener.h"

namespace sorven {
class StyledWindow;
}

namespace sorven::account {

class LoginRegisterView;

class LoginRegisterWireFrame final : public LoginRegisterWireFrameProtocol {
public:
    struct Environment {
        LoginRegisterInteractor::Environment interactor;
        LoginRegisterPresenter::Environment presenter;
        mainscreen::UrlOpener* urlOpener = nullptr;
    };

    static constexpr const char* windowTitle = "Log in / Register";

    // The account service of the build constants, the sign-in service and
    // the application's analytics.
    static Environment standardEnvironment(mainscreen::UrlOpener* urlOpener);

    static LoginRegisterView* createModule(bool registerMode, const Environment& environment);
    static StyledWindow* createWindow(bool registerMode, const Environment& environment);
};

}  // namespace sorven::account
