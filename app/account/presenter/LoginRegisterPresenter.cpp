/*
 * Runs the web sign-in: it fills in the page script, loads the page and turns the script's
 * messages into a sign-in, a closed window or a remembered path. Tokens go to the interactor,
 * whose result comes back through loginSucceeded or loginFailed. Page reports write
 * lastVisitedURL, and loginSucceeded reads it to choose the event. viewDidLoad has to come before
 * viewWillAppear, so that the script is installed when the page loads.
 */
#include "app/account/presenter/LoginRegisterPresenter.h"

#include "app/account/presenter/UrlComponents.h"
#include "kit/core/Log.h"
#include "kit/platform/http/UrlPolicy.h"

namespace sorven::account {

namespace {

// The page script: the account pages fire "userLoggedIn", "userSignedUp" and
// "userCompletedOnboarding"; every document reports its address once loaded.
constexpr const char* scriptTemplate = R"JS(
(function () {
    var handler = window.webkit.messageHandlers.@HANDLER@;
    function signIn(event) {
        if (event.detail && typeof event.detail === "object" && event.detail.url) {
            handler.postMessage(event.detail.url);
        } else {
            console.log("No url found in event", event);
        }
    }
    function closeWindow() {
        handler.postMessage("@CLOSE@");
    }
    function userLoggedIn(event) {
        signIn(event);
        closeWindow();
    }
    function userSignedUp(event) {
        signIn(event);
    }
    function userCompletedOnboarding() {
        closeWindow();
    }
    window.addEventListener("userLoggedIn", userLoggedIn);
    window.addEventListener("userSignedUp", userSignedUp);
    window.addEventListener("userCompletedOnboarding", userCompletedOnboarding);
    document.addEventListener("DOMContentLoaded", function () {
        handler.postMessage(window.location.href);
    });
})();
)JS";

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: an empty one matches everywhere and the loop
// would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

LoginRegisterPresenter::LoginRegisterPresenter(Environment environment)
    : environment_(std::move(environment)), mainThread_(environment_.main) {}

// The script gets the same constants didReceiveScriptMessage compares with, so both sides change
// together.
std::string LoginRegisterPresenter::userScript() const {
    std::string script = scriptTemplate;
    replaceAll(script, "@HANDLER@", webViewMessageHandlerName);
    replaceAll(script, "@CLOSE@", closeWindowMessage);
    return script;
}

void LoginRegisterPresenter::viewDidLoad() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (auto v = view.lock()) {
        v->deleteAllCookies();
        v->installUserScript(userScript());
    }
    if (interactor) interactor->trackShowSignupModal();
    std::weak_ptr<LoginRegisterPresenter> weak = weak_from_this();
    // The weak capture keeps the subscription, which the presenter itself holds, from keeping the
    // presenter alive.
    logoutSubscriber = environment_.notifications.sink([weak](const std::string& name) {
        if (name != logoutNotification) return;
        if (auto self = weak.lock()) self->userDidLogout();
    });
}

void LoginRegisterPresenter::viewWillAppear() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!interactor) return;
    if (auto v = view.lock()) v->load(interactor->loginRequest());
}

// Requires the top document, a known origin and a match with the accounts endpoint. The body's own
// address plays no part.
bool LoginRegisterPresenter::isTrusted(const ScriptMessage& message) const {
    return message.mainFrame && !message.origin.empty() &&
           UrlPolicy::sameOrigin(message.origin, environment_.accountsEndpoint);
}

void LoginRegisterPresenter::didReceiveScriptMessage(const ScriptMessage& message) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (message.name != webViewMessageHandlerName || !message.body) return;
    const std::string& body = *message.body;
    // Tested before parsing, because "closeWindow" is itself a valid relative URL and would
    // otherwise end up as the last visited path. A refused close message stops here for the same
    // reason.
    if (body == closeWindowMessage) {
        if (!isTrusted(message)) return;
        if (auto v = view.lock()) v->closeWindow();
        return;
    }
    const auto url = UrlComponents::parse(body);
    if (!url) return;
    const QueryItem* access = url->firstItem("access_token");
    const QueryItem* refresh = url->firstItem("refresh_token");
    // Both items need a value. With only one of them, the address counts as a page report. A token
    // URL returns before lastVisitedURL is written, so the page reported earlier still decides the
    // event.
    if (access && refresh && access->value && refresh->value) {
        // A token URL from anywhere else is neither a sign-in nor a page.
        if (!isTrusted(message)) return;
        if (interactor) interactor->loginUser(*access->value, *refresh->value);
        return;
    }
    lastVisitedURL = url->path;
}

void LoginRegisterPresenter::loginSucceeded() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!interactor) return;
    // A plain substring test in which "login" wins: "/login/signup" counts as a log-in. A path
    // with neither word sends no event.
    if (lastVisitedURL.find("login") != std::string::npos)
        interactor->trackLogin();
    else if (lastVisitedURL.find("signup") != std::string::npos)
        interactor->trackAccountCreated();
}

void LoginRegisterPresenter::loginFailed(const HttpError& error) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (auto v = view.lock()) v->closeWindow();
    Log::error("Sign in or sign up using webView failed " + error.localizedDescription());
}

void LoginRegisterPresenter::userDidLogout() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    auto v = view.lock();
    if (!v) return;
    // Cookies go before the page is loaded again, so that the login page does not open with the
    // old session's.
    v->deleteAllCookies();
    v->load(PageRequest{environment_.loginEndpoint});
}

}  // namespace sorven::account
