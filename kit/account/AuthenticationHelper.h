// The application's sign-in state: the signed-in user's profile in memory,
// the account tokens in the keychain (the Secret Service, never the settings
// file). Signing in stores the tokens and reloads the profile; every change
// of the signed-in user is logged, identified to the analytics client and
// told to the `UserLoggedStateChanges` observers. Signing out also clears
// the calendar and announces "userDidLogout".
//
// Main loop only: every method runs there, and so does every completion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/account/API.h"
#include "kit/account/AnalyticsClient.h"
#include "kit/account/User.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {

class CalendarHelper;
class SorvenNotificationCenter;

class AuthenticationHelper {
public:
    struct Environment {
        std::shared_ptr<AnalyticsClient> analytics;
        // The name of the GPU in use, reported with the signed-in user.
        std::function<std::string()> gpuName;
    };

    // Made on first use; lives for the process.
    static AuthenticationHelper& shared();

    // Asks `api`, resyncs `calendar`, runs on `mainQueue` (the main loop, or
    // a test's), tells the `UserLoggedStateChanges` observers of
    // `notificationCenter`; all four outlive the helper.
    AuthenticationHelper(API& api, CalendarHelper& calendar, Executor& mainQueue,
                         SorvenNotificationCenter& notificationCenter, Environment environment = {});
    AuthenticationHelper(const AuthenticationHelper&) = delete;
    AuthenticationHelper& operator=(const AuthenticationHelper&) = delete;

    // What the application wires in at launch.
    void setAnalyticsClient(std::shared_ptr<AnalyticsClient> client);
    void setGPUNameProvider(std::function<std::string()> provider);

    // Stores both tokens, then reloads the profile.
    void login(const std::string& accessToken, const std::string& refreshToken,
               std::function<void(Result<User, HttpError>)> completion);
    // A token renewal's tokens: stored like `login`'s, and the profile
    // reloaded only when no reload is under way. A reload under way is
    // repeated with them when it failed for want of them; starting another
    // would renew again for itself, without end while the service keeps
    // refusing the profile.
    void storeRenewedTokens(const std::string& accessToken, const std::string& refreshToken);
    // GET "user": on success the user is set (and a connected calendar is
    // resynchronised); on failure nobody is signed in any more, while the
    // stored tokens stay for the next try.
    void updateUserProfile(std::function<void(Result<User, HttpError>)> completion);
    void logout();
    // The only way `user` changes; the same account again changes nothing.
    void setUser(std::optional<User> user);

    const std::optional<User>& user() const;

    // In-process notifications: "userDidLogout" when signing out.
    AnyPublisher<std::string> notifications() const { return notifications_.eraseToAnyPublisher(); }

private:
    API& api() const;
    CalendarHelper& calendar() const;
    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties);

    API& api_;
    CalendarHelper& calendar_;
    Environment environment_;
    Executor& mainQueue_;
    SorvenNotificationCenter& notificationCenter_;
    std::optional<User> user_;
    int profileReloadsUnderWay_ = 0;
    PassthroughSubject<std::string> notifications_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
