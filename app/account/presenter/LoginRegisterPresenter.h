// The sign-in screen's rules: the page script it puts into every page, and
// what the script's messages do. A token URL signs the user in, "closeWindow"
// closes the window, and any other address is a page report that becomes
// `lastVisitedURL`'s path; the page reported last decides which event a
// successful sign-in sends ("login" before "account_created").
//
// Token and close messages count only from the top document of the account
// service's own origin: a frame of another site inside its pages may report
// where it is, and nothing more. Tokens are never logged.
//
// Main loop only. Owned by its view; holds the view weakly and the
// interactor and wire-frame strongly.
#pragma once

#include <memory>
#include <string>

#include "app/account/presenter/LoginRegisterProtocols.h"
#include "app/model/shared/MainThread.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven::account {

class LoginRegisterPresenter final : public LoginRegisterPresenterProtocol,
                                     public LoginRegisterInteractorOutputProtocol,
                                     public std::enable_shared_from_this<LoginRegisterPresenter> {
public:
    struct Environment {
        // Whose top document may hand over tokens and close the window.
        std::string accountsEndpoint;
        // Loaded as it is after a logout.
        std::string loginEndpoint;
        // The sign-in service's notifications ("userDidLogout").
        AnyPublisher<std::string> notifications;
        // The main loop, whose thread the presenter is made and called on.
        Executor* main = nullptr;
    };

    static constexpr const char* webViewMessageHandlerName = "submitMessageHandler";
    static constexpr const char* closeWindowMessage = "closeWindow";
    static constexpr const char* logoutNotification = "userDidLogout";

    explicit LoginRegisterPresenter(Environment environment);

    std::weak_ptr<LoginRegisterViewProtocol> view;
    std::shared_ptr<LoginRegisterInteractorInputProtocol> interactor;
    std::shared_ptr<LoginRegisterWireFrameProtocol> wireFrame;
    std::string lastVisitedURL;
    Cancellable logoutSubscriber;

    // Pure: any thread.
    std::string userScript() const override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void didReceiveScriptMessage(const ScriptMessage& message) override;
    void loginSucceeded() override;
    void loginFailed(const HttpError& error) override;

private:
    bool isTrusted(const ScriptMessage& message) const;
    void userDidLogout();

    Environment environment_;
    MainThread mainThread_;
};

}  // namespace sorven::account
