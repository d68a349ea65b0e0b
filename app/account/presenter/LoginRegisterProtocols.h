// The sign-in screen's module: what its view, presenter, interactor and
// wire-frame offer one another. The view is a web view showing the account
// service's pages with the page script of `LoginRegisterPresenter` in them;
// the presenter decides what the script's messages mean.
//
// Main loop only.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "kit/platform/http/HttpError.h"

namespace sorven::account {

// The page to load.
struct PageRequest {
    std::string url;
    std::chrono::seconds timeout{60};
    bool operator==(const PageRequest&) const = default;
};

// One message of the page script, as the view received it.
struct ScriptMessage {
    // The handler it was posted to.
    std::string name;
    // Nothing when the page posted something other than a text.
    std::optional<std::string> body;
    // The posting document's origin and whether it is the window's top
    // document, both as the browser reports them, not as the page claims.
    std::string origin;
    bool mainFrame = false;
};

class LoginRegisterViewProtocol {
public:
    virtual ~LoginRegisterViewProtocol() = default;
    virtual void installUserScript(const std::string& script) = 0;
    virtual void load(const PageRequest& request) = 0;
    virtual void deleteAllCookies() = 0;
    // Closes the view's window; nothing when it has none.
    virtual void closeWindow() = 0;
};

class LoginRegisterPresenterProtocol {
public:
    virtual ~LoginRegisterPresenterProtocol() = default;
    virtual std::string userScript() const = 0;
    virtual void viewDidLoad() = 0;
    virtual void viewWillAppear() = 0;
    virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
};

class LoginRegisterInteractorOutputProtocol {
public:
    virtual ~LoginRegisterInteractorOutputProtocol() = default;
    virtual void loginSucceeded() = 0;
    virtual void loginFailed(const HttpError& error) = 0;
};

class LoginRegisterInteractorInputProtocol {
public:
    virtual ~LoginRegisterInteractorInputProtocol() = default;
    virtual PageRequest loginRequest() const = 0;
    virtual void loginUser(const std::string& accessToken, const std::string& refreshToken) = 0;
    virtual void trackShowSignupModal() = 0;
    virtual void trackLogin() = 0;
    virtual void trackAccountCreated() = 0;
};

class LoginRegisterWireFrameProtocol {
public:
    virtual ~LoginRegisterWireFrameProtocol() = default;
};

}  // namespace sorven::account
