// The user menu's commands: open the sign-in window (the one the
// application keeps, on its sign-up page when no version ever finished a
// launch), open the account page (signed in at once through the
// direct-login address when a token is stored and the address is https),
// resynchronise the calendar (only while someone is signed in: nobody else
// has a calendar there), and log out after a confirmation. Every
// command dismisses the menu; the log-out does so before it asks.
//
// The address carrying the token is never logged. Main loop only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/shared/DialogHost.h"
#include "app/model/shared/MainThread.h"
#include "app/model/uikit/UrlOpener.h"

namespace sorven::account {

class UserMenuPresenter {
public:
    struct Environment {
        std::function<void(bool registerPage)> showSignIn;
        // Why the sign-in window cannot open in this process (a dialog says
        // so in its place), or nothing when it can.
        std::function<std::optional<std::string>()> signInUnavailable;
        std::function<std::optional<std::string>()> lastLaunchedVersion;
        std::function<std::optional<std::string>()> accessToken;
        std::string directLoginEndpoint;
        std::string accountsEndpoint;
        UrlOpener* urlOpener = nullptr;
        std::function<void()> resyncCalendar;
        // Whether someone is signed in now.
        std::function<bool()> signedIn;
        DialogHost* dialogs = nullptr;
        std::function<void()> logout;
        std::function<void()> dismiss;
        // The main loop, whose thread the presenter is made and called on.
        Executor* main = nullptr;
    };

    static constexpr const char* logoutTitle = "Are you sure you want to log out?";
    static constexpr const char* logoutMessage = "Your calendar won't be connected to Sorven until you log back in.";

    explicit UserMenuPresenter(Environment environment);

    void login();
    void openMyAccount();
    void resyncCalendar();
    void logoutClicked();

    // The direct-login address with the single query item "token", when
    // there is a token and the address is https; the account page otherwise.
    static std::string myAccountAddress(const std::optional<std::string>& accessToken,
                                        const std::string& directLoginEndpoint, const std::string& accountsEndpoint);

private:
    void dismiss();

    Environment environment_;
    MainThread mainThread_;
};

}  // namespace sorven::account
