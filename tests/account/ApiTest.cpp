/*
 * Runs the account client against the scripted server and a test keyring, then checks both what
 * the caller gets and what reached the server. wire() joins the parts: the API sends requests, a
 * successful renewal hands its tokens to the sign-in service, and that service reloads the profile
 * through the same API. Calls start inside onMain() and their completions fill locals, which the
 * test awaits with runMainUntil(). Tokens live in process-wide settings, so TearDown() clears them
 * while the test's store is still installed. The last test only checks arithmetic and needs no
 * server.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "AccountTestSupport.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/account/CalendarHelper.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/http/HttpClient.h"
#include "kit/settings/PersistentSettings.h"

using namespace sorven;
using namespace sorven::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

json userJson(const std::string& id = "u1", int calendar = 0) {
    return {{"name", "Ada"},
            {"email", "ada@example.org"},
            {"created", 1700000000},
            {"id", id},
            {"settings", {{"gCalConnected", calendar}}}};
}

// The account client wired as the application wires it, on this test's
// server and the test Secret Service: a renewal signs in through the
// sign-in service, which reloads the profile.
class AccountApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(AccountServer::available(), "account test server (ctest fixture)");
        SORVEN_REQUIRE_SERVICE(useSecretService(), "Secret Service (scripts/services/keyring.start)");
        // Comes before wire(), which is given no endpoint here and so relies on the settings
        // written by this object. It also marks that both services were found, which TearDown()
        // looks at.
        environment = std::make_unique<AccountEnvironment>(server);
        wire(std::nullopt);
    }
    // The endpoint comes from the settings override unless given.
    void wire(std::optional<std::string> endpoint) {
        // auth is built from both other objects and calendar from api, so they are dropped before
        // api is replaced and rebuilt after it, in the opposite order.
        auth.reset();
        calendar.reset();
        API::Environment wiring;
        wiring.apiEndpoint = std::move(endpoint);
        // Reads auth when a renewal succeeds, not when the lambda is made: at this point auth is
        // still null and is filled in at the end of wire(). No renewal may therefore finish before
        // wire() returns.
        wiring.storeNewTokens = [this](const NewTokens& t) { auth->storeRenewedTokens(t.accessToken, t.refreshToken); };
        api = std::make_unique<SorvenAPI>(HttpClient::shared(), MainLoop::shared(), wiring);
        calendar = std::make_unique<CalendarHelper>(*api, MainLoop::shared(), notificationCenter);
        auth = std::make_unique<AuthenticationHelper>(*api, *calendar, MainLoop::shared(), notificationCenter);
    }
    void TearDown() override {
        // TearDown() also runs when SetUp() stopped early; without an environment nothing was
        // wired and there are no tokens to clear.
        if (!environment) return;
        // The tokens are cleared while the test's store is still the standard one. After
        // setStandard(nullptr) the same calls would no longer go to it.
        PersistentSettings::accessToken().setWrappedValue(std::nullopt);
        PersistentSettings::refreshToken().setWrappedValue(std::nullopt);
        auth.reset();
        calendar.reset();
        api.reset();
        SecretStore::setStandard(nullptr);
    }

    void storeTokens(const std::optional<std::string>& access, const std::optional<std::string>& refresh) {
        PersistentSettings::accessToken().setWrappedValue(access);
        PersistentSettings::refreshToken().setWrappedValue(refresh);
    }

    Result<UploadedVideos, HttpError> uploadedVideos(std::optional<std::int64_t> next = std::nullopt) {
        // Empty means not answered yet, which keeps a failed answer apart from none. The
        // completion writes here by reference, so the function has to wait before it returns.
        std::optional<Result<UploadedVideos, HttpError>> result;
        onMain([&] {
            api->getUploadedVideos(next, [&](Result<UploadedVideos, HttpError> r) { result.emplace(std::move(r)); });
        });
        EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }));
        // After a timeout the caller gets a default error instead of a read from an empty
        // optional; the expectation above has already recorded the failure.
        return result ? std::move(*result) : Result<UploadedVideos, HttpError>(HttpError{});
    }

    static std::optional<std::string> authorization(const json& request) {
        // The request is const, and operator[] with a missing key is undefined on a const json, so
        // the key is checked first.
        if (!request["headers"].contains("authorization")) return std::nullopt;
        return request["headers"]["authorization"].get<std::string>();
    }

    AccountServer server;
    std::unique_ptr<AccountEnvironment> environment;
    SorvenNotificationCenter notificationCenter;
    std::unique_ptr<SorvenAPI> api;
    std::unique_ptr<CalendarHelper> calendar;
    std::unique_ptr<AuthenticationHelper> auth;
};

const json kPage = {{"items", json::array()}, {"next", 2}};

}  // namespace

TEST_F(AccountApiTest, A401RenewsTheTokensInTheKeyringAndRepeatsTheRequestWithTheNewOne) {
    // The answers of a route are used in turn: the first page request gets the 401 and its repeat
    // gets the page.
    server.script({route("GET", "/v1/upload", {{{"status", 401}, {"json", {{"error", "expired"}}}}, {{"json", kPage}}}),
                   route("POST", "/v1/token", {{{"json", {{"accessToken", "a2"}, {"refreshToken", "r2"}}}}}),
                   route("GET", "/v1/user", {{{"json", userJson()}}})});
    storeTokens("a1", "r1");
    LogCapture log;

    auto result = uploadedVideos();
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    EXPECT_EQ(result.value().next, 2);
    // The renewal signed in again: the profile was reloaded with the new token.
    ASSERT_TRUE(runMainUntil([&] { return auth->user().has_value(); }));

    auto sent = server.requests();
    // The refused request, the renewal, the repeat and the profile reload. Only the first two have
    // a fixed place; the other two are looked up by path below, so that either may arrive first.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["path"], "/v1/upload");
    EXPECT_EQ(authorization(sent[0]), "Bearer a1");
    EXPECT_EQ(sent[1]["method"], "POST");
    EXPECT_EQ(sent[1]["path"], "/v1/token");
    EXPECT_EQ(json::parse(sent[1]["body"].get<std::string>()), json({{"refresh_token", "r1"}}));
    // The renewal proves itself with the refresh token in its body and does not carry the expired
    // access token.
    EXPECT_EQ(authorization(sent[1]), std::nullopt);
    EXPECT_EQ(sent[1]["headers"]["content-type"], "application/json");
    // The repeat and the profile reload both leave with the renewed token.
    auto repeat = server.requests("GET", "/v1/upload");
    ASSERT_EQ(repeat.size(), 2u);
    EXPECT_EQ(authorization(repeat[1]), "Bearer a2");
    auto profile = server.requests("GET", "/v1/user");
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(authorization(profile[0]), "Bearer a2");

    // What the desktop's own tool finds in the keyring.
    EXPECT_EQ(secretToolLookup("accessToken"), "a2");
    EXPECT_EQ(secretToolLookup("refreshToken"), "r2");

    // regex_match needs the whole message to fit: an uppercase UUID, then the text. The count is
    // that of earlier repeats, so the first repeat logs 0.
    const std::regex retried("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12} Retried; retry count: 0");
    auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& m) { return std::regex_match(m, retried); }),
              1)
        << ::testing::PrintToString(messages);
}

TEST_F(AccountApiTest, APermanent401IsSentThreeTimesWithTwoRenewals) {
    // A route with a single answer gives it again for each further request, so every attempt here
    // meets the 401 whatever token it carries.
    server.script({route("GET", "/v1/upload", {{{"status", 401}, {"body", "expired"}}}),
                   route("POST", "/v1/token", {{{"json", {{"accessToken", "a2"}, {"refreshToken", "r2"}}}}}),
                   route("GET", "/v1/user", {{{"json", userJson()}}})});
    storeTokens("a1", "r1");
    LogCapture log;
    auto result = uploadedVideos();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().statusCode, 401);
    // The first attempt and two repeats, with a renewal before each repeat. The third 401 goes to
    // the caller without another renewal.
    EXPECT_EQ(server.requests("GET", "/v1/upload").size(), 3u);
    EXPECT_EQ(server.requests("POST", "/v1/token").size(), 2u);
    auto messages = log.messages();
    for (const std::string count : {"0", "1"})
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& m) { return m.ends_with(" Retried; retry count: " + count); }),
                  1);
}

TEST_F(AccountApiTest, AServiceThatRenewsButKeepsRefusingTheProfileSeesOnlyTheRepeatsOfEachAction) {
    server.script({route("GET", "/v1/user", {{{"status", 401}, {"json", {{"error", "expired"}}}}}),
                   route("POST", "/v1/token", {{{"json", {{"accessToken", "a2"}, {"refreshToken", "r2"}}}}})});
    // Starts an action that reports a user, waits for its completion and tells whether it failed.
    // A timeout counts as not failed, so a call that never completes cannot pass.
    auto fails = [&](const std::function<void(std::function<void(Result<User, HttpError>)>)>& action) {
        std::optional<Result<User, HttpError>> result;
        onMain([&] { action([&](Result<User, HttpError> r) { result.emplace(std::move(r)); }); });
        EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }));
        return result && !result->ok();
    };
    // Each renewal stores its tokens into the reload under way instead of
    // starting one more, which would renew for itself in turn.
    EXPECT_TRUE(fails([&](auto done) { auth->login("a1", "r1", done); }));
    // One action costs three profile requests and two renewals. A reload started by each renewal
    // would add requests of its own and push the counts higher.
    EXPECT_EQ(server.requests("GET", "/v1/user").size(), 3u);
    EXPECT_EQ(server.requests("POST", "/v1/token").size(), 2u);
    EXPECT_TRUE(fails([&](auto done) { auth->updateUserProfile(done); }));
    // The server's record keeps growing, so these are totals: the update adds three requests and
    // two renewals to those of the login.
    EXPECT_EQ(server.requests("GET", "/v1/user").size(), 6u);
    EXPECT_EQ(server.requests("POST", "/v1/token").size(), 4u);
    // The renewed tokens stay stored although the profile was refused to the end.
    EXPECT_EQ(secretToolLookup("accessToken"), "a2");
}

TEST_F(AccountApiTest, RenewalsAskedForWhileOneIsUnderWayShareItsAnswer) {
    server.script({route("POST", "/v1/token", {{{"json", {{"accessToken", "a2"}, {"refreshToken", "r2"}}}}}),
                   route("GET", "/v1/user", {{{"json", userJson()}}})});
    storeTokens("a1", "r1");
    std::vector<RetryDecision> decisions;
    onMain([&] {
        // All three calls are made in one task of the main loop, so an answer delivered on that
        // loop cannot come between them, and the second and third find the first under way.
        for (int i = 0; i < 3; ++i) api->refreshToken([&](RetryDecision d) { decisions.push_back(d); });
    });
    ASSERT_TRUE(runMainUntil([&] { return decisions.size() == 3; }));
    EXPECT_EQ(decisions, std::vector<RetryDecision>(3, RetryDecision::retry));
    EXPECT_EQ(server.requests("POST", "/v1/token").size(), 1u);
    // Once answered, the next renewal is a new one.
    onMain([&] { api->refreshToken([&](RetryDecision d) { decisions.push_back(d); }); });
    ASSERT_TRUE(runMainUntil([&] { return decisions.size() == 4; }));
    EXPECT_EQ(server.requests("POST", "/v1/token").size(), 2u);
}

TEST_F(AccountApiTest, FailuresThatARenewalCannotMendAreSentOnce) {
    // upload and renewal are the scripted answers of the two routes, refresh is the stored refresh
    // token if there is one, and renewals is the number of token requests expected.
    struct Case {
        std::string what;
        json upload;
        std::optional<std::string> refresh;
        json renewal;
        std::size_t renewals;
    };
    // The first case scripts a renewal that would succeed, so its count of 0 shows that a dropped
    // connection does not ask for one. The last two do ask, get no complete token pair, and so
    // must not repeat the upload request.
    const std::vector<Case> cases{
        {"no answer at all", {{"drop", true}}, "r1", {{"json", {{"accessToken", "a2"}, {"refreshToken", "r2"}}}}, 0},
        {"a 401 without a refresh token", {{"status", 401}}, std::nullopt, json::object(), 0},
        // The body fits the page (all its keys are optional), yet a 401 is no page.
        {"a 401 whose body fits the model",
         {{"status", 401}, {"json", json::object()}},
         std::nullopt,
         json::object(),
         0},
        {"a 500", {{"status", 500}, {"body", "down"}}, "r1", json::object(), 0},
        {"a renewal answer without refreshToken", {{"status", 401}}, "r1", {{"json", {{"accessToken", "a2"}}}}, 1},
        {"a renewal answer without body", {{"status", 401}}, "r1", {{"status", 200}}, 1},
    };
    for (const auto& c : cases) {
        // A new server object for each case starts with an empty record, so the counts below are
        // not sums over the earlier cases.
        AccountServer own;
        own.script({route("GET", "/v1/upload", {c.upload}), route("POST", "/v1/token", {c.renewal})});
        // Each case on its own prefix of the server.
        wire(own.base());
        storeTokens("a1", c.refresh);
        EXPECT_FALSE(uploadedVideos().ok()) << c.what;
        EXPECT_EQ(own.requests("GET", "/v1/upload").size(), 1u) << c.what;
        EXPECT_EQ(own.requests("POST", "/v1/token").size(), c.renewals) << c.what;
        // A failed renewal leaves the stored tokens as they were.
        EXPECT_EQ(secretToolLookup("accessToken"), "a1") << c.what;
    }
}

TEST_F(AccountApiTest, TheBearerGoesOnlyToTheServiceAndOnlyWhenStored) {
    // The first answer pairs a status of 500 with a valid page and the second is the same page
    // with a normal status, so the two calls below differ in the status alone.
    server.script({route("GET", "/v1/upload", {{{"status", 500}, {"json", kPage}}, {{"json", kPage}}}),
                   route("GET", "/pack.zip", {{{"bytes", 4096}}})});
    // A body that fits the model does not turn an error status into an
    // answer; the failure carries the status, and nothing is repeated.
    auto failed = uploadedVideos();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().statusCode, 500);
    // No token has been stored yet, so the request leaves without the header instead of with an
    // empty bearer.
    EXPECT_EQ(authorization(server.requests()[0]), std::nullopt);

    storeTokens("a1", "r1");
    ASSERT_TRUE(uploadedVideos(3).ok());
    auto pages = server.requests("GET", "/v1/upload");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]["query"], "");
    EXPECT_EQ(pages[1]["query"], "next=3");
    EXPECT_EQ(authorization(pages[1]), "Bearer a1");

    // Downloads never carry it, and replace what is at the destination.
    TempDir dir;
    const fs::path destination = dir / "packs" / "pack.zip";
    fs::create_directories(destination.parent_path());
    // Eight bytes that must disappear: appending the archive to them would give 4104 bytes instead
    // of 4096.
    std::ofstream(destination) << "previous";
    std::vector<int> percents;
    // The outer optional tells whether the completion ran and the inner one carries its error, so
    // success is an outer value that holds nullopt.
    std::optional<std::optional<HttpError>> done;
    onMain([&] {
        api->download(
            server.base() + "/pack.zip", destination, [&](int p) { percents.push_back(p); },
            [&](std::optional<HttpError> e) { done.emplace(std::move(e)); });
    });
    ASSERT_TRUE(runMainUntil([&] { return done.has_value(); }));
    EXPECT_EQ(*done, std::nullopt);
    EXPECT_EQ(fs::file_size(destination), 4096u);
    EXPECT_EQ(percents.back(), 100);
    auto downloads = server.requests("GET", "/pack.zip");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(authorization(downloads[0]), std::nullopt);

    // file:// and remote http are refused before any transfer.
    for (const std::string url : {"file:///etc/hostname", "http://192.0.2.10/pack.zip"}) {
        // Empties the outer optional; otherwise the wait would end at once on the answer of the
        // previous download.
        done.reset();
        onMain([&] { api->download(url, destination, nullptr, [&](auto e) { done.emplace(std::move(e)); }); });
        ASSERT_TRUE(runMainUntil([&] { return done.has_value(); }));
        ASSERT_TRUE(done->has_value()) << url;
        EXPECT_EQ((*done)->code, HttpError::Code::insecureURL) << url;
    }
    // The refused downloads left the earlier archive in place, although they named the same
    // destination.
    EXPECT_EQ(fs::file_size(destination), 4096u);
    // Two page requests and one archive; the refused URLs added nothing.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(AccountApiTest, AScenePackIdIsOneEncodedPathSegment) {
    const json pack = {{"scenePackFile", "https://cdn.example.org/p.zip"}, {"id", "p"}, {"title", "P"}};
    // The route is written in its encoded form: in "a b?c#%" the space becomes %20, the question
    // mark %3F, the hash %23 and the percent sign %25. Left bare, the question mark would begin a
    // query and the hash a fragment.
    server.script({route("GET", "/v1/scenes/p-1", {{{"json", pack}}}),
                   route("GET", "/v1/scenes/a%20b%3Fc%23%25", {{{"json", pack}}})});
    auto fetch = [&](const std::string& id) {
        std::optional<Result<std::string, HttpError>> result;
        onMain(
            [&] { api->getScenePackURL(id, [&](Result<std::string, HttpError> r) { result.emplace(std::move(r)); }); });
        EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : Result<std::string, HttpError>(HttpError{});
    };
    EXPECT_EQ(fetch("p-1").value(), "https://cdn.example.org/p.zip");
    EXPECT_EQ(fetch("a b?c#%").value(), "https://cdn.example.org/p.zip");
    // Ids that would name another path of the service are refused unsent.
    for (const std::string id : {"", ".", "..", "../user", "a/b", "/"}) {
        auto refused = fetch(id);
        // Stops here on a success, because error() is read next and has a meaning only for a
        // failed result.
        ASSERT_FALSE(refused.ok()) << id;
        EXPECT_EQ(refused.error().code, HttpError::Code::invalidURL) << id;
    }
    // Just the two accepted ids reached the server.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AccountApiTest, AVideoUploadSendsTheFileThenItsMetadataWithWholePercentProgress) {
    server.script({route("POST", "/v1/upload", {{{"json", {{"hash", "h1"}}}}})});
    storeTokens("a1", "r1");
    TempDir dir;
    const fs::path file = dir / "export.mp4";
    // The size has to agree with the one passed in the metadata below, which the test expects back
    // as fileSize.
    writePatternFile(file, 12'000'000);
    std::vector<int> percents;
    std::optional<Result<UploadVideoResponse, HttpError>> result;
    onMain([&] {
        api->uploadVideo(
            file, {"sig", 12, 12'000'000}, [&](int p) { percents.push_back(p); },
            [&](Result<UploadVideoResponse, HttpError> r) { result.emplace(std::move(r)); });
    });
    ASSERT_TRUE(runMainUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok()) << result->error().localizedDescription();
    EXPECT_EQ(result->value().hash, "h1");
    ASSERT_FALSE(percents.empty());
    // Equal neighbours pass this check: it demands that progress never goes back, not that each
    // report is a new percent.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);

    auto sent = server.requests("POST", "/v1/upload");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(authorization(sent[0]), "Bearer a1");
    const auto& parts = sent[0]["parts"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["name"], "export.mp4");
    EXPECT_EQ(parts[0]["filename"], "export.mp4");
    EXPECT_EQ(parts[0]["contentType"], "video/mp4");
    // Comparing digests checks the whole content as the server received it, without the record
    // having to hold twelve million bytes.
    EXPECT_EQ(parts[0]["sha256"], sha256Hex(file));
    EXPECT_EQ(parts[1]["name"], "metadata");
    // The metadata is a plain form field, so it has neither a file name nor a content type, unlike
    // the file part before it.
    EXPECT_TRUE(parts[1]["filename"].is_null());
    EXPECT_TRUE(parts[1]["contentType"].is_null());
    EXPECT_EQ(json::parse(parts[1]["text"].get<std::string>()),
              json({{"signature", "sig"}, {"duration", 12}, {"fileSize", 12'000'000}}));
}

TEST(AccountApi, ProgressIsTheWholePercentTruncated) {
    // 0.499 is 49.9 percent and gives 49, and 0.999 gives 99 where rounding would give 100.
    // Cutting off keeps 100 for a transfer that is complete.
    const std::vector<std::pair<double, int>> cases{{0.0, 0}, {0.499, 49}, {0.5, 50}, {0.999, 99}, {1.0, 100}};
    for (const auto& [fraction, percent] : cases) EXPECT_EQ(API::reportProgress(fraction), percent) << fraction;
}
