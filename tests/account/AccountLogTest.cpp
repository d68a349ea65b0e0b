// One test alone in its binary: it sets up the process's logging once, with
// the hosted-log handler posting to the test server.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/account/CalendarHelper.h"
#include "kit/account/DeepLinkHandler.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/core/hostedlog/HostedLogHandler.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/http/HttpClient.h"
#include "kit/settings/PersistentSettings.h"

using namespace sorven;
using namespace sorven::test;
using nlohmann::json;

// Takes an account through a renewal, a profile load, a failed reload and a sign-in link, using
// six tokens known to the test. It waits until the expected messages have reached the log server,
// then searches both the local log and the posted records for each token. Without that wait the
// search could pass merely because nothing had been sent yet.
TEST(AccountLog, NoLogEntryNorHostedLogRecordHoldsAToken) {
    SORVEN_REQUIRE_SERVICE(AccountServer::available(), "account test server (ctest fixture)");
    SORVEN_REQUIRE_SERVICE(useSecretService(), "Secret Service (scripts/services/keyring.start)");
    AccountServer server;
    AccountEnvironment environment(server, /*hostedLog=*/true);
    Log::setup("macOS", HostedLogHandler::maker());
    LogCapture log;

    // A fresh UUID in each token means that a match found later can only come from this run's
    // token, not from ordinary log text.
    auto token = [](const char* kind) { return std::string(kind) + "-" + makeUuidString(); };
    // The order matters, as the tokens are used by index: 0 and 1 are stored at the start, 2 and 3
    // are what the renewal answers, 4 and 5 arrive in the link.
    const std::vector<std::string> tokens{token("a1"), token("r1"), token("a2"), token("r2"), token("la"), token("lr")};
    const json user = {{"name", "Ada"},
                       {"email", "ada@example.org"},
                       {"created", 1},
                       {"id", "u1"},
                       {"settings", {{"gCalConnected", 1}}}};
    // A route's answers are listed in the order they are needed: the upload list is refused with
    // 401 and then succeeds after the renewal, while the user loads once and fails on the reload.
    server.script({
        route("GET", "/v1/upload", {{{"status", 401}, {"body", "expired"}}, {{"json", json::object()}}}),
        route("POST", "/v1/token", {{{"json", {{"accessToken", tokens[2]}, {"refreshToken", tokens[3]}}}}}),
        route("GET", "/v1/user", {{{"json", user}}, {{"status", 500}, {"body", "down"}}}),
        route("GET", "/v1/calendar/resync", {{{"status", 500}, {"body", "down"}}}),
        route("POST", "/logs", {{{"status", 202}}}),
    });
    PersistentSettings::accessToken().setWrappedValue(tokens[0]);
    PersistentSettings::refreshToken().setWrappedValue(tokens[1]);

    API::Environment wiring;
    AuthenticationHelper* authentication = nullptr;
    // The API wants this callback before the helper exists, and the helper wants the API. The
    // pointer closes the circle, and must be set before a request can renew tokens, since the
    // callback dereferences it unchecked.
    wiring.storeNewTokens = [&](const NewTokens& t) {
        authentication->storeRenewedTokens(t.accessToken, t.refreshToken);
    };
    SorvenAPI api(HttpClient::shared(), MainLoop::shared(), wiring);
    SorvenNotificationCenter notificationCenter;
    CalendarHelper calendar(api, MainLoop::shared(), notificationCenter);
    AuthenticationHelper auth(api, calendar, MainLoop::shared(), notificationCenter);
    authentication = &auth;
    DeepLinkHandler::Environment linkWiring;
    linkWiring.login = [&](const std::string& a, const std::string& r) { auth.login(a, r, nullptr); };
    DeepLinkHandler links(MainLoop::shared(), linkWiring);

    // A renewal (a warning), a profile load that resynchronises a failing
    // calendar (an error), a failed reload (a warning), a refused link (a warning).
    std::optional<bool> page;
    onMain([&] { api.getUploadedVideos(std::nullopt, [&](auto r) { page = r.ok(); }); });
    // The list and the profile arrive through separate requests, so both are awaited. A successful
    // page shows that the 401 was followed by a retry.
    ASSERT_TRUE(runMainUntil([&] { return page.has_value() && auth.user().has_value(); }));
    EXPECT_TRUE(*page);
    // The resync's answer, not only its request, comes before the reload:
    // a reload that fails signs out, and a sign-out drops an answer still due.
    ASSERT_TRUE(runMainUntil([&] {
        // Only the start is compared, because the cause of the failure follows it in the message.
        for (const auto& e : log.entries())
            if (e.message.starts_with("Error syncing calendar: ")) return true;
        return false;
    }));
    std::optional<bool> reloaded;
    onMain([&] { auth.updateUserProfile([&](auto r) { reloaded = r.ok(); }); });
    ASSERT_TRUE(runMainUntil([&] { return reloaded.has_value(); }));
    onMain([&] { links.handle("sorven://?access_token=" + tokens[4] + "&refresh_token=" + tokens[5]); });

    const std::vector<std::string> expected{"Retried; retry count: 0",
                                            "Error syncing calendar: ", "There was an error reloading user. ",
                                            "A sign-in link arrived"};
    // Reads the server's requests afresh on each call, so polling sees records that arrived since
    // the last one. A request without a body adds just a line break.
    auto hosted = [&] {
        std::string all;
        for (const auto& r : server.requests("POST", "/logs")) all += r.value("body", "") + "\n";
        return all;
    };
    ASSERT_TRUE(eventually(
        [&] {
            const std::string all = hosted();
            return std::all_of(expected.begin(), expected.end(),
                               [&](const std::string& e) { return all.find(e) != std::string::npos; });
        },
        std::chrono::seconds(20)))
        << hosted();

    // Taken after all four messages arrived, so the records searched below include those of every
    // step above.
    const std::string records = hosted();
    std::string entries;
    for (const auto& e : log.entries()) entries += e.message + "\n";
    for (const auto& t : tokens) {
        EXPECT_EQ(records.find(t), std::string::npos) << t;
        EXPECT_EQ(entries.find(t), std::string::npos) << t;
    }
    // The hosted records reached the service through their own header only.
    for (const auto& r : server.requests("POST", "/logs")) EXPECT_FALSE(r["headers"].contains("authorization"));

    // Settings and the standard secret store belong to the process, so they are reset here; the
    // tokens are cleared while the store is still in place.
    PersistentSettings::accessToken().setWrappedValue(std::nullopt);
    PersistentSettings::refreshToken().setWrappedValue(std::nullopt);
    SecretStore::setStandard(nullptr);
}
