// The sign-in screen's rules without a web view: what each script message
// does (by origin and frame, by body), the page request, which event a
// successful sign-in sends, a failed sign-in, and the page after a logout.
#include <gtest/gtest.h>

#include "account/AccountTestSupport.h"
#include "app/account/presenter/LoginRegisterInteractor.h"
#include "app/account/presenter/LoginRegisterPresenter.h"
#include "app/account/presenter/UrlComponents.h"
#include "kit/core/Constants.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven::account {
namespace {

const std::string accounts = "https://accounts.example.test";

// Logging reads the build constants; the cases of this binary need none of
// their values.
class ConstantsEnvironment final : public testing::Environment {
public:
    void SetUp() override {
        if (Constants::hasConfigured()) return;
        ConditionalConstants constants;
        constants.AppBundleIdentifier = "co.sorven.test.account";
        Constants::configureOnce(constants);
    }
};
[[maybe_unused]] const auto* const constantsEnvironment = testing::AddGlobalTestEnvironment(new ConstantsEnvironment);

struct RecordingView final : LoginRegisterViewProtocol {
    std::vector<std::string> steps;
    std::vector<PageRequest> loads;
    std::string script;
    void installUserScript(const std::string& s) override { steps.push_back("script"), script = s; }
    void load(const PageRequest& request) override { steps.push_back("load"), loads.push_back(request); }
    void deleteAllCookies() override { steps.push_back("cookies"); }
    void closeWindow() override { steps.push_back("close"); }
};

struct RecordingEvents final : EventSink {
    std::vector<std::string> events;
    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) override {
        EXPECT_FALSE(properties.has_value()) << event;
        events.push_back(event);
    }
};

struct SignInModule {
    explicit SignInModule(bool registerMode = false) {
        LoginRegisterInteractor::Environment i;
        i.loginEndpoint = accounts + "/login";
        i.registerEndpoint = accounts + "/signup";
        i.login = [this](const std::string& a, const std::string& r, LoginRegisterInteractor::LoginCompletion done) {
            logins.emplace_back(a, r);
            completion = std::move(done);
        };
        i.events = &events;
        i.main = &MainLoop::shared();
        interactor = std::make_shared<LoginRegisterInteractor>(registerMode, i);
        presenter = std::make_shared<LoginRegisterPresenter>(LoginRegisterPresenter::Environment{
            accounts, accounts + "/login", notices.eraseToAnyPublisher(), &MainLoop::shared()});
        presenter->view = view;
        presenter->interactor = interactor;
        interactor->presenter = presenter;
        presenter->viewDidLoad();
    }

    void message(std::optional<std::string> body, std::string origin = accounts, bool mainFrame = true,
                 std::string name = LoginRegisterPresenter::webViewMessageHandlerName) {
        presenter->didReceiveScriptMessage(
            ScriptMessage{std::move(name), std::move(body), std::move(origin), mainFrame});
    }

    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
    RecordingEvents events;
    PassthroughSubject<std::string> notices;
    std::vector<std::pair<std::string, std::string>> logins;
    LoginRegisterInteractor::LoginCompletion completion;
    std::shared_ptr<LoginRegisterInteractor> interactor;
    std::shared_ptr<LoginRegisterPresenter> presenter;
};

TEST(SignInPresenterTest, LoadingClearsCookiesInstallsTheScriptAndAsksForThePageWithOnlyAppTrue) {
    for (const bool registerMode : {false, true}) {
        SignInModule module(registerMode);
        EXPECT_EQ(module.view->steps, (std::vector<std::string>{"cookies", "script"}));
        EXPECT_EQ(module.events.events, std::vector<std::string>{"show_signup_modal"});
        for (const char* part : {"submitMessageHandler", "\"closeWindow\"", "userLoggedIn", "userSignedUp",
                                 "userCompletedOnboarding", "DOMContentLoaded", "No url found in event"})
            EXPECT_NE(module.view->script.find(part), std::string::npos) << part;
        module.presenter->viewWillAppear();
        ASSERT_EQ(module.view->loads.size(), 1u);
        EXPECT_EQ(module.view->loads[0], (PageRequest{accounts + (registerMode ? "/signup" : "/login") + "?app=true",
                                                      std::chrono::seconds(60)}));
    }
    // A query the endpoint had is replaced, not kept.
    LoginRegisterInteractor::Environment e;
    e.loginEndpoint = accounts + "/login?from=menu&app=false";
    e.main = &MainLoop::shared();
    EXPECT_EQ(LoginRegisterInteractor(false, e).loginRequest().url, accounts + "/login?app=true");
}

TEST(SignInPresenterTest, EachMessageDoesWhatItsBodyAndSenderAllow) {
    struct Case {
        const char* what;
        std::optional<std::string> body;
        std::string origin;
        bool mainFrame;
        std::string name;
        std::vector<std::pair<std::string, std::string>> logins;
        bool closes;
        std::string lastVisited;
    };
    const std::string other = "http://127.0.0.2:8080";
    const std::string handler = LoginRegisterPresenter::webViewMessageHandlerName;
    const std::vector<Case> cases{
        {"a token URL",
         "sorven://auth?access_token=a1&refresh_token=r1",
         accounts,
         true,
         handler,
         {{"a1", "r1"}},
         false,
         "/previous"},
        {"the first of repeated items, decoded",
         "x://h/p?refresh_token=r%2B1&access_token=a+1&access_token=a2",
         accounts,
         true,
         handler,
         {{"a 1", "r+1"}},
         false,
         "/previous"},
        {"empty values are tokens too",
         "sorven://auth?access_token=&refresh_token=",
         accounts,
         true,
         handler,
         {{"", ""}},
         false,
         "/previous"},
        {"an item without = is a page report",
         "https://a.test/signup?access_token&refresh_token=r1",
         accounts,
         true,
         handler,
         {},
         false,
         "/signup"},
        {"a missing item is a page report",
         "https://a.test/login/form?access_token=a1",
         accounts,
         true,
         handler,
         {},
         false,
         "/login/form"},
        {"a plain word is a relative path", "welcome", accounts, true, handler, {}, false, "welcome"},
        {"an unparsable body",
         "https://a.test/a b?access_token=a1&refresh_token=r1",
         accounts,
         true,
         handler,
         {},
         false,
         "/previous"},
        {"a broken escape", "https://a.test/%zz", accounts, true, handler, {}, false, "/previous"},
        {"not a text", std::nullopt, accounts, true, handler, {}, false, "/previous"},
        {"another handler",
         "sorven://auth?access_token=a1&refresh_token=r1",
         accounts,
         true,
         "other",
         {},
         false,
         "/previous"},
        {"close", "closeWindow", accounts, true, handler, {}, true, "/previous"},
        {"a token from another origin",
         "sorven://auth?access_token=a9&refresh_token=r9",
         other,
         true,
         handler,
         {},
         false,
         "/previous"},
        {"a token from a frame",
         "sorven://auth?access_token=a9&refresh_token=r9",
         accounts,
         false,
         handler,
         {},
         false,
         "/previous"},
        {"close from another origin", "closeWindow", other, true, handler, {}, false, "/previous"},
        {"close from a frame", "closeWindow", accounts, false, handler, {}, false, "/previous"},
        {"a frame of another site reports its page",
         other + "/embedded/page?x=1",
         other,
         false,
         handler,
         {},
         false,
         "/embedded/page"},
    };
    for (const auto& c : cases) {
        SignInModule module;
        module.presenter->lastVisitedURL = "/previous";
        module.view->steps.clear();
        module.message(c.body, c.origin, c.mainFrame, c.name);
        EXPECT_EQ(module.logins, c.logins) << c.what;
        EXPECT_EQ(module.view->steps == std::vector<std::string>{"close"}, c.closes) << c.what;
        if (!c.closes) {
            EXPECT_TRUE(module.view->steps.empty()) << c.what;
        }
        EXPECT_EQ(module.presenter->lastVisitedURL, c.lastVisited) << c.what;
    }
}

TEST(SignInPresenterTest, ASuccessfulSignInSendsTheEventOfTheLastReportedPage) {
    struct Case {
        std::string page;
        std::vector<std::string> events;
    };
    for (const auto& c : std::vector<Case>{{"https://a.test/login", {"login"}},
                                           {"https://a.test/signup/step", {"account_created"}},
                                           {"https://a.test/signup-or-login", {"login"}},
                                           {"https://a.test/Login", {}},
                                           {"https://a.test/welcome", {}}}) {
        SignInModule module;
        module.message(c.page);
        module.message("sorven://auth?access_token=a1&refresh_token=r1");
        // The token URL does not count as a page.
        EXPECT_EQ(module.presenter->lastVisitedURL, UrlComponents::parse(c.page)->path);
        ASSERT_TRUE(module.completion);
        module.events.events.clear();
        module.completion(std::nullopt);
        EXPECT_EQ(module.events.events, c.events) << c.page;
        EXPECT_TRUE(module.view->steps.size() == 2) << "a success does not close the window";
    }
}

TEST(SignInPresenterTest, AFailedSignInClosesTheWindowAndLogsWithoutTheTokens) {
    test::LogCapture log;
    SignInModule module;
    module.message("sorven://auth?access_token=secret-a&refresh_token=secret-r");
    module.completion(HttpError{HttpError::Code::unacceptableStatus, "refused", 403});
    EXPECT_EQ(module.view->steps.back(), "close");
    EXPECT_TRUE(module.events.events == std::vector<std::string>{"show_signup_modal"});
    bool logged = false;
    for (const auto& line : log.messages()) {
        logged |= line.starts_with("Sign in or sign up using webView failed ");
        EXPECT_EQ(line.find("secret-"), std::string::npos) << line;
    }
    EXPECT_TRUE(logged);

    // Once the interactor is gone the answer does nothing.
    SignInModule gone;
    gone.message("sorven://auth?access_token=a1&refresh_token=r1");
    auto completion = gone.completion;
    gone.presenter->interactor.reset();
    gone.interactor.reset();
    gone.view->steps.clear();
    completion(HttpError{});
    EXPECT_TRUE(gone.view->steps.empty());
}

TEST(SignInPresenterTest, ALogoutClearsCookiesAndLoadsTheBareLoginPageInEitherMode) {
    for (const bool registerMode : {false, true}) {
        SignInModule module(registerMode);
        module.view->steps.clear();
        module.notices.send("somethingElse");
        EXPECT_TRUE(module.view->steps.empty());
        module.notices.send("userDidLogout");
        EXPECT_EQ(module.view->steps, (std::vector<std::string>{"cookies", "load"}));
        EXPECT_EQ(module.view->loads.back().url, accounts + "/login");
    }
    // Without its view the presenter does nothing.
    SignInModule module;
    module.view.reset();
    module.notices.send("userDidLogout");
}

}  // namespace
}  // namespace sorven::account
