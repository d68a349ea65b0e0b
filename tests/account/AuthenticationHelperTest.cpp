/*
 * Signs in, reloads and signs out through AuthenticationHelper against a scripted account server,
 * and checks what each step leaves in the keyring, the observers, the analytics and the calendar.
 * A fixture test scripts the server's replies, calls login or reload, then compares the recorded
 * lists. Both calls start on the main loop and pump it until the completion has run. The last test
 * needs no server and covers how raw bytes become a model name.
 */
#include "kit/account/AuthenticationHelper.h"

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "kit/account/CalendarHelper.h"
#include "kit/account/ModelIdentifier.h"
#include "kit/account/SorvenAPI.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/http/HttpClient.h"
#include "kit/settings/PersistentSettings.h"

using namespace sorven;
using namespace sorven::test;
using nlohmann::json;

namespace {

// Without updates the productUpdates key is left out instead of being written as null. The
// calendar flag is a number here: 0 reaches analytics as has_calendar_connected false, 1 as true.
json userJson(const std::string& id, const std::string& name, int calendar, std::optional<int> updates = {}) {
    json settings = {{"gCalConnected", calendar}};
    if (updates) settings["productUpdates"] = *updates;
    return {{"name", name}, {"email", id + "@example.org"}, {"created", 1}, {"id", id}, {"settings", settings}};
}

// Keeps sign-ins and sign-outs in one list, so a single comparison checks their order, their count
// and the user id, as in {"in:u1", "out"}.
class StateRecorder final : public UserLoggedStateChanges {
public:
    void userLoggedIn(const User& user) override { calls.push_back("in:" + user.id); }
    void userLoggedOut() override { calls.push_back("out"); }
    std::vector<std::string> calls;
};

class AuthenticationHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(AccountServer::available(), "account test server (ctest fixture)");
        SORVEN_REQUIRE_SERVICE(useSecretService(), "Secret Service (scripts/services/keyring.start)");
        environment = std::make_unique<AccountEnvironment>(server);
        // Built from the bottom up: the calendar helper needs the API, and the authentication
        // helper needs both.
        api = std::make_unique<SorvenAPI>(HttpClient::shared(), MainLoop::shared());
        calendar = std::make_unique<CalendarHelper>(*api, MainLoop::shared(), notificationCenter);
        auth = std::make_unique<AuthenticationHelper>(
            *api, *calendar, MainLoop::shared(), notificationCenter,
            AuthenticationHelper::Environment{analytics, [] { return std::string("Test GPU"); }});
        notificationCenter.registerObserver<UserLoggedStateChanges>(observer);
        logouts = auth->notifications().sink([this](const std::string& name) { notifications.push_back(name); });
    }
    void TearDown() override {
        // When SetUp stops at a required service, the environment and the three helpers are still
        // null and there is nothing to undo.
        if (!environment) return;
        notificationCenter.unregisterObserver<UserLoggedStateChanges>(observer);
        // The tokens are wiped while the secret store is still installed, so the next test starts
        // without them; the store itself is taken away last.
        PersistentSettings::accessToken().setWrappedValue(std::nullopt);
        PersistentSettings::refreshToken().setWrappedValue(std::nullopt);
        // The reverse of the order in SetUp, so no helper outlives one it was built with.
        auth.reset();
        calendar.reset();
        api.reset();
        SecretStore::setStandard(nullptr);
    }

    // Turns the callback into a return value: the call is made on the main loop, which is then
    // pumped until the completion has filled the optional.
    Result<User, HttpError> login(const std::string& access, const std::string& refresh) {
        std::optional<Result<User, HttpError>> result;
        onMain([&] { auth->login(access, refresh, [&](Result<User, HttpError> r) { result.emplace(std::move(r)); }); });
        EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }));
        // If the wait ran out there is nothing to move from, and a default error lets the caller's
        // own ok() check fail instead of reading an empty optional.
        return result ? std::move(*result) : Result<User, HttpError>(HttpError{});
    }

    // Waits in the same way as login, but passes no tokens: the request relies on those already
    // stored.
    Result<User, HttpError> reload() {
        std::optional<Result<User, HttpError>> result;
        onMain([&] { auth->updateUserProfile([&](Result<User, HttpError> r) { result.emplace(std::move(r)); }); });
        EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : Result<User, HttpError>(HttpError{});
    }

    // Copies the user on the main loop, so a test compares a value that later changes in the
    // helper cannot touch.
    std::optional<User> user() {
        std::optional<User> u;
        onMain([&] { u = auth->user(); });
        return u;
    }

    // Flattens each call to "kind:name", for example "identify:u1", which leaves the properties to
    // be checked separately.
    std::vector<std::string> analyticsKinds() const {
        std::vector<std::string> out;
        for (const auto& c : analytics->calls()) out.push_back(c.kind + ":" + c.name);
        return out;
    }

    // Members are destroyed in reverse order, so the environment goes before the server it was
    // made from.
    AccountServer server;
    std::unique_ptr<AccountEnvironment> environment;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<StateRecorder> observer = std::make_shared<StateRecorder>();
    std::vector<std::string> notifications;
    Cancellable logouts;
    // Declared before the helpers that are given it, and therefore destroyed after them.
    SorvenNotificationCenter notificationCenter;
    std::unique_ptr<SorvenAPI> api;
    std::unique_ptr<CalendarHelper> calendar;
    std::unique_ptr<AuthenticationHelper> auth;
};

}  // namespace

TEST_F(AuthenticationHelperTest, SigningInStoresTheTokensBeforeTheProfileIsAskedFor) {
    server.script({route("GET", "/v1/user", {{{"json", userJson("u1", "Ada", 0, 1)}}})});
    auto result = login("a1", "r1");
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    EXPECT_EQ(result.value().id, "u1");
    EXPECT_EQ(secretToolLookup("accessToken"), "a1");
    EXPECT_EQ(secretToolLookup("refreshToken"), "r1");
    auto sent = server.requests("GET", "/v1/user");
    ASSERT_EQ(sent.size(), 1u);
    // The header carries the token that was passed to login, so it was in place when the request
    // was built.
    EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer a1");

    EXPECT_EQ(observer->calls, std::vector<std::string>{"in:u1"});
    // The order matters below: calls[0] is read as the identify call and calls[1] as the tracked
    // one.
    EXPECT_EQ(analyticsKinds(), (std::vector<std::string>{"identify:u1", "track:user_profile_updated"}));
    const auto calls = analytics->calls();
    // The number 1 from the profile arrives as the boolean true, and the GPU name comes from the
    // function handed over in SetUp.
    const AnalyticsProperties traits{{"email", std::string("u1@example.org")},
                                     {"modelIdentifier", ModelIdentifier::current()},
                                     {"gpu", std::string("Test GPU")},
                                     {"productUpdates", true}};
    EXPECT_EQ(calls[0].properties, traits);
    EXPECT_EQ(calls[1].properties, (AnalyticsProperties{{"has_calendar_connected", false}}));
    // Nothing asked the calendar: it is not connected.
    EXPECT_TRUE(server.requests("GET", "/v1/calendar/resync").empty());
}

// Both replies have the id u1 but different names, which shows that accounts are compared by id:
// the second load succeeds, yet the observers are not called again.
TEST_F(AuthenticationHelperTest, TheSameAccountAgainChangesNothingButStillReportsAndResyncs) {
    server.script(
        {route("GET", "/v1/user", {{{"json", userJson("u1", "Ada", 1)}}, {{"json", userJson("u1", "Renamed", 1)}}}),
         route("GET", "/v1/calendar/resync", {{{"json", json::array()}}})});
    ASSERT_TRUE(login("a1", "r1").ok());
    ASSERT_TRUE(reload().ok());
    EXPECT_EQ(observer->calls, std::vector<std::string>{"in:u1"});
    EXPECT_EQ(analyticsKinds(),
              (std::vector<std::string>{"identify:u1", "track:user_profile_updated", "track:user_profile_updated"}));
    // The record kept is the first one: the same account was not replaced.
    EXPECT_EQ(user()->name, "Ada");
    // The resync is not part of what login and reload wait for, so the test waits until there is
    // one request for each of the two loads.
    ASSERT_TRUE(runMainUntil([&] { return server.requests("GET", "/v1/calendar/resync").size() == 2; }));
    EXPECT_EQ(analytics->calls()[1].properties, (AnalyticsProperties{{"has_calendar_connected", true}}));
}

TEST_F(AuthenticationHelperTest, AFailedReloadSignsOutButKeepsTheTokens) {
    server.script(
        {route("GET", "/v1/user", {{{"json", userJson("u1", "Ada", 0)}}, {{"status", 500}, {"body", "down"}}})});
    // Capturing starts before the first request, so the message from the failing reload cannot be
    // missed.
    LogCapture log;
    ASSERT_TRUE(login("a1", "r1").ok());
    auto failed = reload();
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(user().has_value());
    EXPECT_EQ(observer->calls, (std::vector<std::string>{"in:u1", "out"}));
    // Here a failed load differs from logout: the user is gone, but the stored token stays.
    EXPECT_EQ(secretToolLookup("accessToken"), "a1");
    auto messages = log.messages();
    // Other code may log as well, so the exact text is searched for among all messages instead of
    // being expected at a fixed place.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "There was an error reloading user. " + failed.error().localizedDescription()),
              messages.end())
        << ::testing::PrintToString(messages);

    // A failed load while nobody is signed in tells nobody.
    ASSERT_FALSE(reload().ok());
    EXPECT_EQ(observer->calls, (std::vector<std::string>{"in:u1", "out"}));
}

TEST_F(AuthenticationHelperTest, SigningOutClearsTokensAndCalendarEvenWhenSignedOut) {
    server.script({route("GET", "/v1/user", {{{"json", userJson("u1", "Ada", 0)}}})});
    ASSERT_TRUE(login("a1", "r1").ok());
    onMain([&] {
        // An empty list is still a value. That events() has none afterwards shows that logout
        // reset the list, and not merely that it held no meetings.
        calendar->setEvents(std::vector<Event>{});
        auth->logout();
    });
    EXPECT_FALSE(user().has_value());
    EXPECT_EQ(observer->calls, (std::vector<std::string>{"in:u1", "out"}));
    EXPECT_EQ(secretToolLookup("accessToken"), std::nullopt);
    EXPECT_EQ(secretToolLookup("refreshToken"), std::nullopt);
    onMain([&] { EXPECT_FALSE(calendar->events().has_value()); });
    EXPECT_EQ(notifications, std::vector<std::string>{"userDidLogout"});

    // Signed out already: the same clean-up, but the observers hear nothing new.
    PersistentSettings::accessToken().setWrappedValue("stale");
    onMain([&] { auth->logout(); });
    EXPECT_EQ(secretToolLookup("accessToken"), std::nullopt);
    EXPECT_EQ(observer->calls, (std::vector<std::string>{"in:u1", "out"}));
    EXPECT_EQ(notifications, (std::vector<std::string>{"userDidLogout", "userDidLogout"}));
    auto calls = analytics->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().name, "logout");
    EXPECT_EQ(calls.back().properties, std::nullopt);
    // The last two calls are both logouts, so the one made while signed out is tracked like the
    // first.
    EXPECT_EQ(calls[calls.size() - 2].name, "logout");
}

TEST(ModelIdentifier, TheFirmwareNameIsTrimmedOrUnknown) {
    // The second case passes its length because it contains a zero byte: one control byte, 14
    // visible characters and the zero make 16. Spaces survive the trimming, while bytes that are
    // not UTF-8, or nothing left after trimming, give "unknown".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ThinkPad X1 Carbon\n", "ThinkPad X1 Carbon"},
        {std::string("\x01StudioBook18,3\0", 16), "StudioBook18,3"},
        {"  spaced  \n", "  spaced  "},
        {"Grüße\n", "Grüße"},
        {"\xff\xfe\n", "unknown"},
        {"\n", "unknown"},
        {"", "unknown"},
    };
    for (const auto& [bytes, identifier] : cases) EXPECT_EQ(ModelIdentifier::fromBytes(bytes), identifier);
    // The value depends on the machine running the test, so only its presence can be checked.
    EXPECT_FALSE(ModelIdentifier::current().empty());
}
