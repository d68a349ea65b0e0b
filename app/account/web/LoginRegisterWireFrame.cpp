/*
 * Assembles the sign-in module from an environment and puts it in a window. standardEnvironment
 * fills that environment from the build constants and the services passed in, createModule links
 * the parts and starts them, and createWindow wraps the result and places it. Nothing is kept here
 * between calls, so each call to createModule makes a separate set of objects.
 */
#include "app/account/web/LoginRegisterWireFrame.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/account/web/LoginRegisterView.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/StyledWindow.h"
#include "app/uikit/WindowCloseKeys.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/core/Constants.h"

namespace sorven::account {

LoginRegisterWireFrame::Environment LoginRegisterWireFrame::standardEnvironment(Executor& main,
                                                                                AuthenticationHelper& account,
                                                                                EventSink& events,
                                                                                UrlOpener* urlOpener) {
    const auto& constants = Constants::conditionalConstants();
    Environment e;
    e.interactor.loginEndpoint = constants.SorvenAccountsLoginEndpoint;
    e.interactor.registerEndpoint = constants.SorvenAccountsRegisterEndpoint;
    // Captures the account service by reference, so it must outlive each copy of this environment.
    // The completion gets nothing on success and the HTTP error otherwise; the user in the result
    // is dropped.
    e.interactor.login = [&account](const std::string& access, const std::string& refresh,
                                    LoginRegisterInteractor::LoginCompletion completion) {
        account.login(access, refresh, [completion](Result<User, HttpError> result) {
            completion(result.ok() ? std::nullopt : std::optional<HttpError>(result.error()));
        });
    };
    e.interactor.events = &events;
    e.interactor.main = &main;
    e.presenter.main = &main;
    e.presenter.accountsEndpoint = constants.SorvenAccountsEndpoint;
    e.presenter.loginEndpoint = constants.SorvenAccountsLoginEndpoint;
    e.presenter.notifications = account.notifications();
    e.urlOpener = urlOpener;
    e.main = &main;
    return e;
}

LoginRegisterView* LoginRegisterWireFrame::createModule(bool registerMode, const Environment& environment) {
    auto* view = make<LoginRegisterView>(*environment.main, environment.urlOpener);
    auto presenter = std::make_shared<LoginRegisterPresenter>(environment.presenter);
    auto interactor = std::make_shared<LoginRegisterInteractor>(registerMode, environment.interactor);
    // handle() is null until the view's setupView has run, so that must have happened by this
    // point.
    presenter->view = view->handle();
    presenter->interactor = interactor;
    presenter->wireFrame = std::make_shared<LoginRegisterWireFrame>();
    interactor->presenter = presenter;
    view->presenter = presenter;
    // Comes last because it calls straight into the presenter, which needs its view, interactor
    // and wire-frame linked by then.
    view->viewDidLoad();
    return view;
}

StyledWindow* LoginRegisterWireFrame::createWindow(bool registerMode, const Environment& environment) {
    auto* window = make<StyledWindow>();
    window->setObjectName("LoginRegisterWindow");
    window->present(createModule(registerMode, environment), windowTitle);
    closeWithKeys(window);
    window->resize(style::toQSize(style::signInWindow.size));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Read after the resize, so the centring uses the final size. A 400 by 600 frame on a 1920
        // by 1040 available area at the origin lands at (760, 220). Without a primary screen the
        // window is not moved.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

}  // namespace sorven::account
