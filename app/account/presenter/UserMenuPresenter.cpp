/*
 * Handles the user menu's commands through callbacks and service pointers given in one
 * environment. The commands treat a callback or service they find missing as a step to skip or a
 * condition that does not hold, so a partly filled environment still closes the menu. The commands
 * assert the main thread first; building the account address is a static function of its
 * arguments.
 */
#include "app/account/presenter/UserMenuPresenter.h"

#include "app/account/presenter/SignInAvailability.h"
#include "app/account/presenter/UrlComponents.h"

namespace sorven::account {

// environment_ is declared before mainThread_ and so is initialised first; main is read from the
// member because the parameter has already been moved from.
UserMenuPresenter::UserMenuPresenter(Environment environment)
    : environment_(std::move(environment)), mainThread_(environment_.main) {}

void UserMenuPresenter::dismiss() {
    if (environment_.dismiss) environment_.dismiss();
}

void UserMenuPresenter::login() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // With no callback set, sign-in counts as available. A reason ends the command here, and
    // without a dialog host the menu just closes.
    if (auto reason = environment_.signInUnavailable ? environment_.signInUnavailable() : std::nullopt) {
        dismiss();
        if (!environment_.dialogs) return;
        DialogOptions options;
        options.title = SignInAvailability::unavailableTitle;
        options.message = std::move(*reason);
        options.buttons.push_back(DialogButton::ok());
        environment_.dialogs->show(std::move(options));
        return;
    }
    const auto version = environment_.lastLaunchedVersion ? environment_.lastLaunchedVersion() : std::nullopt;
    // An empty version counts as none: nothing or "" opens the register page, "3.2" the log-in
    // page.
    if (environment_.showSignIn) environment_.showSignIn(!version || version->empty());
    dismiss();
}

std::string UserMenuPresenter::myAccountAddress(const std::optional<std::string>& accessToken,
                                                const std::string& directLoginEndpoint,
                                                const std::string& accountsEndpoint) {
    if (!accessToken) return accountsEndpoint;
    auto url = UrlComponents::parse(directLoginEndpoint);
    // The token is a credential: it never travels in clear.
    if (!url || !url->scheme || *url->scheme != "https" || !url->authority || url->authority->empty())
        return accountsEndpoint;
    // Replaces the whole query instead of adding to it: an endpoint ending in ?lang=en with token
    // abc comes back ending in ?token=abc.
    url->queryItems = std::vector<QueryItem>{{"token", *accessToken}};
    return url->string();
}

void UserMenuPresenter::openMyAccount() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto token = environment_.accessToken ? environment_.accessToken() : std::nullopt;
    if (environment_.urlOpener)
        environment_.urlOpener->open(
            myAccountAddress(token, environment_.directLoginEndpoint, environment_.accountsEndpoint));
    dismiss();
}

void UserMenuPresenter::resyncCalendar() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const bool signedIn = environment_.signedIn && environment_.signedIn();
    if (signedIn && environment_.resyncCalendar) environment_.resyncCalendar();
    dismiss();
}

void UserMenuPresenter::logoutClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    dismiss();
    if (!environment_.dialogs) return;
    DialogOptions options;
    options.title = logoutTitle;
    options.message = logoutMessage;
    options.buttons.push_back(DialogButton::cancel());
    // The callback is handed to the button, not called here, so without a dialog host nobody is
    // logged out.
    options.buttons.push_back(DialogButton{"Log out", environment_.logout, DialogButton::Role::primary()});
    environment_.dialogs->show(std::move(options));
}

}  // namespace sorven::account
