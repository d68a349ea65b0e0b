/*
 * Works out the sign-in page's address, passes the page's tokens to the login callback and reports
 * the outcome to the presenter, and sends the screen's analytics events. The login's completion
 * reaches both interactor and presenter through weak pointers, so an answer that arrives after
 * either is gone is dropped.
 */
#include "app/account/presenter/LoginRegisterInteractor.h"

#include "app/account/presenter/UrlComponents.h"

namespace sorven::account {

// Members are initialised in the order of their declaration: loginURL copies its endpoint before
// the environment is moved away, and mainThread_ reads the member after the move.
LoginRegisterInteractor::LoginRegisterInteractor(bool registerMode, Environment environment)
    : loginURL(registerMode ? environment.registerEndpoint : environment.loginEndpoint),
      environment_(std::move(environment)),
      mainThread_(environment_.main) {}

PageRequest LoginRegisterInteractor::loginRequest() const {
    auto url = UrlComponents::parse(loginURL);
    // An endpoint that does not parse is loaded unchanged.
    if (!url) return PageRequest{loginURL};
    // Replaces the whole query: "/login?x=1" becomes "/login?app=true".
    url->queryItems = std::vector<QueryItem>{{"app", "true"}};
    return PageRequest{url->string()};
}

void LoginRegisterInteractor::loginUser(const std::string& accessToken, const std::string& refreshToken) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!environment_.login) return;
    // Needs an interactor owned by a shared pointer; otherwise this is empty and the result goes
    // nowhere.
    std::weak_ptr<LoginRegisterInteractor> weak = weak_from_this();
    environment_.login(accessToken, refreshToken, [weak](std::optional<HttpError> error) {
        auto self = weak.lock();
        if (!self) return;
        auto output = self->presenter.lock();
        if (!output) return;
        if (error)
            output->loginFailed(*error);
        else
            output->loginSucceeded();
    });
}

void LoginRegisterInteractor::track(const char* event) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (environment_.events) environment_.events->track(event, std::nullopt);
}

void LoginRegisterInteractor::trackShowSignupModal() { track("show_signup_modal"); }
void LoginRegisterInteractor::trackLogin() { track("login"); }
void LoginRegisterInteractor::trackAccountCreated() { track("account_created"); }

}  // namespace sorven::account
