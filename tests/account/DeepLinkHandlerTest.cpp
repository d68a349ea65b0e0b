/*
 * Checks how links of the sorven scheme are split, decoded and acted on. A link with both tokens
 * signs in only after beginSignIn and within its time limit; otherwise it is refused, or left to a
 * confirmation when one is set. A scene pack link first asks for a save and opens the pack when
 * that save reports back. Most tests use a harness that records these calls on a virtual clock,
 * while the last one connects the handler to the authentication helper and the account server.
 */
#include "kit/account/DeepLinkHandler.h"

#include <gtest/gtest.h>

#include <random>

#include "AccountTestSupport.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/account/CalendarHelper.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/http/HttpClient.h"
#include "kit/settings/PersistentSettings.h"

using namespace sorven;
using namespace sorven::test;
using namespace std::chrono_literals;
using Outcome = DeepLinkHandler::Outcome;

namespace {

// A refused link is logged (without the link), and the log reads the build constants.
class ConstantsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { configureConstantsForTests(); }
};
// The variable exists so that the registration runs during static initialization, before the tests
// start. GoogleTest takes ownership of the environment, so it is not deleted here.
const auto* const kConstants = ::testing::AddGlobalTestEnvironment(new ConstantsEnvironment);

// The handler on a virtual clock with recording stand-ins for what it calls.
struct Harness {
    Harness() {
        DeepLinkHandler::Environment e;
        // Both tokens go into one string, so "a|r" also shows that they were not swapped.
        e.login = [this](const std::string& a, const std::string& r) { logins.push_back(a + "|" + r); };
        // Keeps the completion instead of calling it, which lets a test look at the state between
        // the save and the opening.
        e.saveCurrentProject = [this](std::function<void()> done) {
            events.push_back("save");
            pendingSave = std::move(done);
        };
        e.downloadAndOpenScenePack = [this](const std::string& id) { events.push_back("open:" + id); };
        // The handler is optional so that the callbacks can be filled in before it is built. They
        // capture this, so a harness has to stay where it was created.
        handler.emplace(executor, e);
    }
    // Runs `body` as a task of the handler's executor.
    template <class F>
    auto run(F&& body) {
        using R = std::invoke_result_t<F&>;
        // A void result cannot be stored in an optional, so such bodies take a branch of their
        // own. In the other branch the value is there because runPending has already run the task.
        if constexpr (std::is_void_v<R>) {
            executor.post([&] { body(); });
            executor.runPending();
        } else {
            std::optional<R> result;
            executor.post([&] { result = body(); });
            executor.runPending();
            return *result;
        }
    }
    Outcome handle(const std::string& url) {
        return run([&] { return handler->handle(url); });
    }

    // The handler is built from the executor and declared after it, so it is destroyed first.
    VirtualExecutor executor;
    std::vector<std::string> logins;
    std::vector<std::string> events;
    std::function<void()> pendingSave;
    std::optional<DeepLinkHandler> handler;
};

}  // namespace

TEST(DeepLinkHandler, LinksAreTakenApartLikeURLComponents) {
    struct Case {
        std::string url;
        bool parses;
        std::optional<std::string> host;
        std::optional<std::string> query;
    };
    const std::vector<Case> cases{
        {"sorven://?access_token=a", true, "", "access_token=a"},
        {"sorven:?access_token=a", true, std::nullopt, "access_token=a"},
        {"sorven://calendar?x=1#frag", true, "calendar", "x=1"},
        {"sorven://user:pw@scenePack:8080/path?id=1", true, "scenePack", "id=1"},
        {"sorven://Calendar", true, "Calendar", std::nullopt},
        {"sorven://cal%65ndar?x", true, "calendar", "x"},
        {"sorven://[::1]:80/?x", true, "[::1]", "x"},
        {"sorven://calendar:8o/?x", false, {}, {}},
        {"sorven://cal endar?x", false, {}, {}},
        {"sorven://calendar?x=%zz", false, {}, {}},
        {"sorven://calendar?x=%4", false, {}, {}},
        {"sorven://ca<l>?x", false, {}, {}},
        {"://calendar", false, {}, {}},
        {"1sorven://calendar", false, {}, {}},
        {"no scheme at all", false, {}, {}},
        {"", false, {}, {}},
        {"sorven://calendar?" + std::string(20000, 'a'), false, {}, {}},
    };
    for (const auto& c : cases) {
        auto parsed = DeepLinkHandler::parse(c.url);
        // Only the start of the link is printed, because one case is over 20000 characters long.
        ASSERT_EQ(parsed.has_value(), c.parses) << c.url.substr(0, 60);
        if (!parsed) continue;
        EXPECT_EQ(parsed->scheme, "sorven");
        EXPECT_EQ(parsed->host, c.host) << c.url;
        EXPECT_EQ(parsed->query, c.query) << c.url;
    }
}

TEST(DeepLinkHandler, QueryItemsFollowTheirOwnRules) {
    using Map = std::map<std::string, std::string>;
    // Items split at their first "=", so "a=b=c" gives the value "b=c", and empty pieces between
    // "&" signs are skipped. One undecodable value makes the whole query fail instead of losing
    // just that item.
    const std::vector<std::pair<std::string, std::optional<Map>>> cases{
        {"a=1", Map{{"a", "1"}}},
        {"a", Map{}},                  // no value: the name goes
        {"a=", Map{{"a", ""}}},        // an empty value stays
        {"a=1&a=2", Map{{"a", "2"}}},  // the later one wins
        {"a=1&a", Map{}},              // and a later bare name removes it
        {"a&a=1", Map{{"a", "1"}}},
        {"a+b=c+d", Map{{"a+b", "c+d"}}},  // "+" is no space
        {"a=%20%2B%26", Map{{"a", " +&"}}},
        {"a=b=c", Map{{"a", "b=c"}}},
        {"&&a=1&", Map{{"a", "1"}}},
        {"", Map{}},
        {"k=%D0%BA", Map{{"k", "к"}}},
        {"a=%FF", std::nullopt},  // not UTF-8
        {"a=%G1", std::nullopt},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(DeepLinkHandler::queryParameters(query), expected) << query;
}

TEST(DeepLinkHandler, SignInLinksCountOnlyDuringASignInTheApplicationStarted) {
    struct Case {
        std::string what;
        std::string url;
        bool pending;
        Outcome outcome;
        std::vector<std::string> logins;
    };
    const std::string tokens = "access_token=a&refresh_token=r";
    // Ignored means that the link is no sign-in link at all: a token is missing, or the host is
    // neither empty nor exactly "calendar". Refused means that the link is complete but no sign-in
    // was started. The query rules show through as well: a second access_token replaces the first,
    // and one without "=" counts as missing.
    const std::vector<Case> cases{
        {"empty host", "sorven://?" + tokens, true, Outcome::signedIn, {"a|r"}},
        {"calendar host", "sorven://calendar?" + tokens, true, Outcome::signedIn, {"a|r"}},
        {"a repeated item", "sorven://calendar?" + tokens + "&access_token=b", true, Outcome::signedIn, {"b|r"}},
        {"encoded tokens", "sorven://?access_token=a%2Bb%3D&refresh_token=r%2F", true, Outcome::signedIn, {"a+b=|r/"}},
        {"no refresh token", "sorven://?access_token=a", true, Outcome::ignored, {}},
        {"an access token without value", "sorven://?access_token&refresh_token=r", true, Outcome::ignored, {}},
        {"host in other case", "sorven://Calendar?" + tokens, true, Outcome::ignored, {}},
        {"another host", "sorven://account?" + tokens, true, Outcome::ignored, {}},
        {"no host at all", "sorven:?" + tokens, true, Outcome::ignored, {}},
        {"nobody asked", "sorven://?" + tokens, false, Outcome::refused, {}},
        {"nobody asked, calendar host", "sorven://calendar?" + tokens, false, Outcome::refused, {}},
    };
    for (const auto& c : cases) {
        // A sign-in is used up by one link, so each case needs a fresh handler.
        Harness h;
        if (c.pending) h.run([&] { h.handler->beginSignIn(); });
        EXPECT_EQ(h.handle(c.url), c.outcome) << c.what;
        EXPECT_EQ(h.logins, c.logins) << c.what;
    }
}

TEST(DeepLinkHandler, ASignInTakesOneLinkWithinTenMinutes) {
    const std::string link = "sorven://?access_token=a&refresh_token=r";
    struct Case {
        std::chrono::nanoseconds wait;
        Outcome outcome;
    };
    // The limit itself is already too late: one millisecond before ten minutes the link is
    // accepted, at exactly ten minutes it is refused.
    for (const Case c : {Case{0ns, Outcome::signedIn}, Case{10min - 1ms, Outcome::signedIn},
                         Case{10min, Outcome::refused}, Case{1h, Outcome::refused}}) {
        Harness h;
        h.run([&] { h.handler->beginSignIn(); });
        h.executor.advance(c.wait);
        EXPECT_EQ(h.handle(link), c.outcome) << c.wait.count();
        // Whatever happened, the sign-in is used up.
        EXPECT_EQ(h.handle(link), Outcome::refused);
        // The second attempt must not add a login, so the count is one after an accepted first
        // link and zero after a late one.
        EXPECT_EQ(h.logins.size(), c.outcome == Outcome::signedIn ? 1u : 0u);
    }

    // A link without both tokens does not use the sign-in up.
    Harness h;
    h.run([&] { h.handler->beginSignIn(); });
    EXPECT_EQ(h.handle("sorven://?access_token=a"), Outcome::ignored);
    // The incomplete link was ignored without ending the sign-in, so the complete one that follows
    // still counts.
    EXPECT_TRUE(h.run([&] { return h.handler->isSignInPending(); }));
    EXPECT_EQ(h.handle(link), Outcome::signedIn);
}

// With a confirmation installed, a complete link that nobody asked for is held back instead of
// refused, and login is called only if the answer is yes.
TEST(DeepLinkHandler, AnUnaskedForSignInLinkIsLeftToTheUser) {
    for (const bool approve : {true, false}) {
        Harness h;
        std::function<void(bool)> answer;
        // Stores the decision function instead of calling it, so the test can look at the state
        // while the question is still open.
        h.run([&] { h.handler->setSignInConfirmation([&](std::function<void(bool)> decide) { answer = decide; }); });
        EXPECT_EQ(h.handle("sorven://calendar?access_token=a&refresh_token=r"), Outcome::awaitingConfirmation);
        EXPECT_TRUE(h.logins.empty());
        ASSERT_TRUE(answer);
        // The answer is given as a task of the handler's executor, like the other calls into the
        // handler.
        h.run([&] { answer(approve); });
        EXPECT_EQ(h.logins, approve ? std::vector<std::string>{"a|r"} : std::vector<std::string>{});
    }
}

TEST(DeepLinkHandler, AScenePackLinkSavesFirstThenOpensThePackWhateverTheSave) {
    Harness h;
    EXPECT_EQ(h.handle("sorven://scenePack?id=winter-1"), Outcome::scenePack);
    // The pack is not opened yet: that waits for the save's completion, which the harness is
    // holding.
    EXPECT_EQ(h.events, std::vector<std::string>{"save"});
    // The save's completion comes later (and says nothing of its result).
    h.run([&] { h.pendingSave(); });
    EXPECT_EQ(h.events, (std::vector<std::string>{"save", "open:winter-1"}));

    // Covers a missing, bare or empty id, the ids "." and "..", and one that contains a slash only
    // after decoding, since a%2Fb becomes a/b. The last two have a host in the wrong case and no
    // host. None of them may even start a save.
    for (const std::string url :
         {"sorven://scenePack", "sorven://scenePack?id", "sorven://scenePack?id=", "sorven://scenePack?id=..",
          "sorven://scenePack?id=.", "sorven://scenePack?id=a%2Fb", "sorven://scenepack?id=p", "sorven:?id=p"}) {
        Harness other;
        EXPECT_EQ(other.handle(url), Outcome::ignored) << url;
        EXPECT_TRUE(other.events.empty()) << url;
    }

    // Without the application's handlers, scene packs are not understood.
    VirtualExecutor executor;
    // Only the login callback is set, and it does nothing; the other callbacks are null.
    DeepLinkHandler bare(executor, DeepLinkHandler::Environment{[](auto&, auto&) {}, nullptr, nullptr, nullptr});
    // Starts empty, so a task that never ran would fail the comparison instead of passing by
    // chance.
    std::optional<Outcome> outcome;
    executor.post([&] { outcome = bare.handle("sorven://scenePack?id=p"); });
    executor.runPending();
    EXPECT_EQ(outcome, Outcome::ignored);
}

TEST(DeepLinkHandler, NoMutatedLinkSignsInWhenNobodyAsked) {
    // Two of the seeds are complete sign-in links, so even a light edit often leaves something
    // close to a working link.
    const std::vector<std::string> seeds{
        "sorven://?access_token=a&refresh_token=r",
        "sorven://calendar?refresh_token=r%20&access_token=%41",
        "sorven://scenePack?id=p&x=1",
        "sorven:?access_token=a&refresh_token=r#f",
    };
    // Mostly characters that have a meaning in links, plus hex digits for escapes. The last two
    // bytes form one UTF-8 character but are picked singly, so broken sequences occur too.
    const std::string alphabet = "%&=?#:/@[]+.ABCDEFabcdef0123456789_ \x7f\xc3\xa9";
    // The fixed seed makes each run produce the same links, so a failure can be repeated.
    std::mt19937 random(99);
    // One harness serves all rounds and never begins a sign-in, so state left by an earlier link
    // would show up as well.
    Harness h;
    std::size_t parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string url = seeds[round % seeds.size()];
        // Makes one to four edits, each replacing a byte, erasing up to six or inserting one. It
        // stops when the string is empty, as the position is taken modulo its length.
        for (int i = 0, edits = 1 + static_cast<int>(random() % 4); i < edits && !url.empty(); ++i) {
            const std::size_t at = random() % url.size();
            switch (random() % 3) {
                case 0: url[at] = alphabet[random() % alphabet.size()]; break;
                case 1: url.erase(at, 1 + random() % 6); break;
                default: url.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            }
        }
        parsed += DeepLinkHandler::parse(url).has_value();
        const Outcome outcome = h.handle(url);
        EXPECT_NE(outcome, Outcome::signedIn) << url;
    }
    EXPECT_TRUE(h.logins.empty());
    // Guards the test itself: if every mutated link failed to parse, the checks above would prove
    // nothing.
    EXPECT_GT(parsed, 0u);
}

TEST(DeepLinkHandler, ATokenLinkWithoutAPendingSignInStoresAndSendsNothing) {
    SORVEN_REQUIRE_SERVICE(AccountServer::available(), "account test server (ctest fixture)");
    SORVEN_REQUIRE_SERVICE(useSecretService(), "Secret Service (scripts/services/keyring.start)");
    AccountServer server;
    AccountEnvironment environment(server);
    // The profile request is scripted although none is expected at first, because the accepted
    // link at the end of the test needs its reply.
    server.script({route("GET", "/v1/user",
                         {{{"json",
                            {{"name", "M"},
                             {"email", "m@example.org"},
                             {"created", 1},
                             {"id", "mallory"},
                             {"settings", nlohmann::json::object()}}}}}),
                   route("GET", "/v1/upload", {{{"json", nlohmann::json::object()}}})});
    SorvenAPI api(HttpClient::shared(), MainLoop::shared());
    SorvenNotificationCenter notificationCenter;
    CalendarHelper calendar(api, MainLoop::shared(), notificationCenter);
    AuthenticationHelper auth(api, calendar, MainLoop::shared(), notificationCenter);
    DeepLinkHandler::Environment wiring;
    // Connects the handler to the authentication helper, so an accepted link would store tokens
    // and send a request. The profile result is not needed, hence the null completion.
    wiring.login = [&](const std::string& a, const std::string& r) { auth.login(a, r, nullptr); };
    DeepLinkHandler handler(MainLoop::shared(), wiring);
    const std::string link = "sorven://?access_token=attacker-a&refresh_token=attacker-r";
    // Capturing starts before the link is handled, so whatever the refusal logs is included.
    LogCapture log;

    std::optional<Outcome> outcome;
    onMain([&] { outcome = handler.handle(link); });
    EXPECT_EQ(outcome, Outcome::refused);
    EXPECT_EQ(secretToolLookup("accessToken"), std::nullopt);
    EXPECT_EQ(secretToolLookup("refreshToken"), std::nullopt);
    // A request made after the link is the first the server sees.
    std::optional<bool> sentinel;
    // Shows that nothing was sent without waiting a fixed time: a profile request caused by the
    // link would make the server's list longer than this single entry.
    onMain([&] { api.getUploadedVideos(std::nullopt, [&](auto r) { sentinel = r.ok(); }); });
    ASSERT_TRUE(runMainUntil([&] { return sentinel.has_value(); }));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["path"], "/v1/upload");
    // The request would carry an authorization header if a token had been stored.
    EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
    // Both tokens share one word, so a single search in each entry covers the two of them.
    for (const auto& entry : log.entries()) EXPECT_EQ(entry.message.find("attacker"), std::string::npos);

    // The same link during a sign-in the application started does sign in.
    onMain([&] {
        // Beginning the sign-in and handling the link in one task leaves no room for anything else
        // on the loop between them.
        handler.beginSignIn();
        outcome = handler.handle(link);
    });
    EXPECT_EQ(outcome, Outcome::signedIn);
    // The outcome is known before the profile request goes out, so the test waits for the request
    // before reading its header.
    ASSERT_TRUE(runMainUntil([&] { return !server.requests("GET", "/v1/user").empty(); }));
    EXPECT_EQ(server.requests("GET", "/v1/user")[0]["headers"]["authorization"], "Bearer attacker-a");
    EXPECT_EQ(secretToolLookup("accessToken"), "attacker-a");
    // This test has no fixture to clean up after it, so it removes the stored tokens itself while
    // the store is still installed.
    PersistentSettings::accessToken().setWrappedValue(std::nullopt);
    PersistentSettings::refreshToken().setWrappedValue(std::nullopt);
    SecretStore::setStandard(nullptr);
}
