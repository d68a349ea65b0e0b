// Builds the sign-in screen: view, presenter, interactor and wire-frame,
// linked, with the view loaded (cookies cleared, script installed,
// "show_signup_modal" sent); and the window "Log in / Register" around it,
// centred and not yet shown. The caller keeps the window.
//
// GUI thread only.
#pragma once

#include "app/account/presenter/LoginRegisterInteractor.h"
#include "app/account/presenter/LoginRegisterPresenter.h"
#include "app/model/shared/EventSink.h"
#include "app/model/uikit/UrlOpener.h"
#include "kit/platform/Executor.h"

namespace sorven {
class AuthenticationHelper;
class StyledWindow;
}  // namespace sorven

namespace sorven::account {

class LoginRegisterView;

class LoginRegisterWireFrame final : public LoginRegisterWireFrameProtocol {
public:
    struct Environment {
        LoginRegisterInteractor::Environment interactor;
        LoginRegisterPresenter::Environment presenter;
        UrlOpener* urlOpener = nullptr;
        // Where the page's messages reach the presenter: the main loop.
        Executor* main = nullptr;
    };

    static constexpr const char* windowTitle = "Log in / Register";

    // The account service of the build constants, the sign-in service and
    // the application's analytics, all of which outlive the window.
    static Environment standardEnvironment(Executor& main, AuthenticationHelper& account, EventSink& events,
                                           UrlOpener* urlOpener);

    static LoginRegisterView* createModule(bool registerMode, const Environment& environment);
    static StyledWindow* createWindow(bool registerMode, const Environment& environment);
};

}  // namespace sorven::account
