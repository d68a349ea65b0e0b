/*
 * Keeps the signed-in user in step with the stored account tokens. Tokens are written first, the
 * profile request follows, and its answer goes through `setUser`, which informs the log, the
 * analytics client and the observers, in that order. `login` and `storeRenewedTokens` both lead
 * into `updateUserProfile`, whose counter tells the latter whether a reload is still unanswered.
 * User and tokens can part: a failed reload clears the user but keeps the tokens, while `logout`
 * removes both.
 */
#include "kit/account/AuthenticationHelper.h"

#include "kit/account/CalendarHelper.h"
#include "kit/account/ModelIdentifier.h"
#include "kit/account/SorvenAPI.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/core/Log.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/core/helpers/NotificationNames.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

AuthenticationHelper& AuthenticationHelper::shared() {
    // Allocated once and never deleted, so no destructor runs at process exit while other objects
    // may still use the helper.
    static auto* helper = new AuthenticationHelper(SorvenAPI::shared(), CalendarHelper::shared(), MainLoop::shared(),
                                                   SorvenNotificationCenter::shared());
    return *helper;
}

AuthenticationHelper::AuthenticationHelper(API& api, CalendarHelper& calendar, Executor& mainQueue,
                                           SorvenNotificationCenter& notificationCenter, Environment environment)
    : api_(api),
      calendar_(calendar),
      environment_(std::move(environment)),
      mainQueue_(mainQueue),
      notificationCenter_(notificationCenter) {}

// Setting a client identifies nobody by itself: a user who is already signed in is identified to
// it only at the next change of account, so it belongs before the first sign-in.
void AuthenticationHelper::setAnalyticsClient(std::shared_ptr<AnalyticsClient> client) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    environment_.analytics = std::move(client);
}

void AuthenticationHelper::setGPUNameProvider(std::function<std::string()> provider) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    environment_.gpuName = std::move(provider);
}

API& AuthenticationHelper::api() const { return api_; }

CalendarHelper& AuthenticationHelper::calendar() const { return calendar_; }

const std::optional<User>& AuthenticationHelper::user() const {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    return user_;
}

void AuthenticationHelper::track(const std::string& event, const std::optional<AnalyticsProperties>& properties) {
    if (environment_.analytics) environment_.analytics->track(event, properties);
}

void AuthenticationHelper::login(const std::string& accessToken, const std::string& refreshToken,
                                 std::function<void(Result<User, HttpError>)> completion) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    // Stored before the profile request leaves, so it already carries them.
    PersistentSettings::accessToken().setWrappedValue(accessToken);
    PersistentSettings::refreshToken().setWrappedValue(refreshToken);
    updateUserProfile(std::move(completion));
}

void AuthenticationHelper::storeRenewedTokens(const std::string& accessToken, const std::string& refreshToken) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    // A renewal that arrives during a reload finds the counter at 1 or more and only stores its
    // tokens; one that arrives at 0 goes through `login` and reloads the profile.
    if (profileReloadsUnderWay_ == 0) return login(accessToken, refreshToken, nullptr);
    PersistentSettings::accessToken().setWrappedValue(accessToken);
    PersistentSettings::refreshToken().setWrappedValue(refreshToken);
}

void AuthenticationHelper::updateUserProfile(std::function<void(Result<User, HttpError>)> completion) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    // A count rather than a flag, because reloads can overlap: with two requests out, the first
    // answer lowers it from 2 to 1 and a reload still counts as under way.
    ++profileReloadsUnderWay_;
    api().request<User>("user", std::nullopt, safety_.bind([this, completion](Result<User, HttpError> result) {
        SORVEN_DCHECK_RUN_ON(mainQueue_);
        // Lowered before `setUser` and `completion` run, so code they call no longer sees this
        // reload as pending.
        --profileReloadsUnderWay_;
        if (!result.ok()) {
            setUser(std::nullopt);
            Log::warning("There was an error reloading user. " + result.error().localizedDescription());
            if (completion) completion(result.error());
            return;
        }
        const User& loaded = result.value();
        setUser(loaded);
        Log::debug("User loaded successfully: (" + loaded.email + ", " + loaded.id + ")");
        // Read from `loaded`, not `user_`: when the id is unchanged `setUser` keeps the earlier
        // profile, whose settings may be older than this answer.
        const bool calendarConnected = loaded.settings.isCalendarConnected();
        if (calendarConnected) calendar().resyncCalendar();
        track("user_profile_updated", AnalyticsProperties{{"has_calendar_connected", calendarConnected}});
        if (completion) completion(loaded);
    }));
}

void AuthenticationHelper::setUser(std::optional<User> user) {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    // Returns when nobody was and nobody is signed in, or when both ids match; the ids are
    // compared only once both users are known to exist. Going straight from account "a" to "b"
    // passes, and observers then get one `userLoggedIn` with no `userLoggedOut` in between.
    if (user_.has_value() == user.has_value() && (!user || user_->id == user->id)) return;
    user_ = std::move(user);
    Log::updateUserID(user_ ? std::optional<std::string>(user_->id) : std::nullopt);
    if (user_ && environment_.analytics) {
        const std::string gpu = environment_.gpuName ? environment_.gpuName() : std::string();
        environment_.analytics->identify(user_->id, AnalyticsProperties{
                                                        {"email", user_->email},
                                                        {"modelIdentifier", ModelIdentifier::current()},
                                                        {"gpu", gpu.empty() ? std::string("unknown") : gpu},
                                                        {"productUpdates", user_->settings.wantsProductUpdates()},
                                                    });
    }
    // A copy: an observer may sign in or out again while being told.
    const std::optional<User> current = user_;
    notificationCenter_.notify<UserLoggedStateChanges>([&](UserLoggedStateChanges& observer) {
        if (current)
            observer.userLoggedIn(*current);
        else
            observer.userLoggedOut();
    });
}

void AuthenticationHelper::logout() {
    SORVEN_DCHECK_RUN_ON(mainQueue_);
    // Does nothing when nobody is signed in, but the steps below still run: after a failed reload
    // there is no user, yet the tokens remain and have to be cleared.
    setUser(std::nullopt);
    PersistentSettings::accessToken().setWrappedValue(std::nullopt);
    PersistentSettings::refreshToken().setWrappedValue(std::nullopt);
    auto& events = calendar();
    events.setEvents(std::nullopt);
    // With the list unset this cancels the pending evaluation and returns before telling the
    // observers.
    events.parseEvents();
    events.stopEvaluationTimer();
    notifications_.send(std::string(NotificationNames::userDidLogout));
    track("logout", std::nullopt);
}

}  // namespace sorven
