// The sign-in screen's link to the sign-in service and the analytics: the
// page to open (the sign-up or the log-in page, asked for the application's
// variant with the single query item "app=true"), the sign-in with the
// page's tokens, and the screen's three events.
//
// Main loop only. Owned by the presenter, which it holds weakly; the
// sign-in's completion holds the interactor weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/account/presenter/LoginRegisterProtocols.h"
#include "app/model/shared/EventSink.h"
#include "app/model/shared/MainThread.h"

namespace sorven::account {

class LoginRegisterInteractor final : public LoginRegisterInteractorInputProtocol,
                                      public std::enable_shared_from_this<LoginRegisterInteractor> {
public:
    using LoginCompletion = std::function<void(std::optional<HttpError>)>;
    struct Environment {
        std::string loginEndpoint;
        std::string registerEndpoint;
        // Stores the tokens and loads the user; completes on the main loop.
        std::function<void(const std::string& accessToken, const std::string& refreshToken, LoginCompletion)> login;
        EventSink* events = nullptr;
        // The main loop, whose thread the interactor is made and called on.
        Executor* main = nullptr;
    };

    LoginRegisterInteractor(bool registerMode, Environment environment);

    std::weak_ptr<LoginRegisterInteractorOutputProtocol> presenter;
    const std::string loginURL;

    PageRequest loginRequest() const override;
    void loginUser(const std::string& accessToken, const std::string& refreshToken) override;
    void trackShowSignupModal() override;
    void trackLogin() override;
    void trackAccountCreated() override;

private:
    void track(const char* event);

    Environment environment_;
    MainThread mainThread_;
};

}  // namespace sorven::account
