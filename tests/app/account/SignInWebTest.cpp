// The sign-in window on a real web view, with pages from the account test
// server: the log-in page's event stores the tokens in the keyring, closes
// the window and sends "login"; on the sign-up page the window stays until
// onboarding ends and "account_created" is sent; a frame of another origin
// firing the same event changes nothing; a new-window link opens only when
// it is http(s); after a logout the page's cookie is not sent again; a site
// that does not answer is said in the window's own words with Retry, which
// shows the page once the site answers.
//
// One case in one process: the web engine is slow to start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include "account/AccountTestSupport.h"
#include "app/account/presenter/LoginRegisterPresenter.h"
#include "app/account/web/LoginRegisterView.h"
#include "app/account/web/LoginRegisterWireFrame.h"
#include "app/account/web/WebPane.h"
#include "app/shell/QtMainLoopPump.h"
#include "app/uikit/StyledWindow.h"
#include "app/uikit/WidgetServices.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/account/CalendarHelper.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/SecretStore.h"
#include "kit/platform/http/HttpClient.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven::account {
namespace {

using nlohmann::json;
using test::route;
using namespace std::chrono_literals;

struct RecordingEvents final : EventSink {
    std::vector<std::string> events;
    void track(const std::string& event, const std::optional<AnalyticsProperties>&) override {
        events.push_back(event);
    }
    bool has(const std::string& event) const { return std::count(events.begin(), events.end(), event) > 0; }
};

struct RecordingOpener final : UrlOpener {
    std::vector<std::string> opened;
    void open(const std::string& url) override { opened.push_back(url); }
};

json page(const std::string& script, const std::string& body = "") {
    return json{{"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
                {"body", "<!doctype html><html><head><title>t</title></head><body>" + body + "<script>" + script +
                             "</script></body></html>"}};
}

std::string fire(const std::string& event, const std::string& tokens) {
    return "window.dispatchEvent(new CustomEvent('" + event + "', {detail: {url: 'sorven://auth?" + tokens + "'}}));";
}

bool pump(const std::function<bool()>& done, Duration timeout = 30s) {
    return test::eventually(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            return done();
        },
        timeout);
}

std::optional<std::string> cookieOf(const json& request) {
    if (!request["headers"].contains("cookie")) return std::nullopt;
    return request["headers"]["cookie"].get<std::string>();
}

TEST(SignInWebTest, PagesSignInCloseAndReportOnlyFromTheServiceItself) {
    SORVEN_REQUIRE_SERVICE(test::AccountServer::available(), "account server");
    SORVEN_REQUIRE_SERVICE(test::useSecretService(), "Secret Service");
    test::AccountServer server;
    test::AccountEnvironment environment(server);
    const json user = {
        {"name", "Ada"}, {"email", "ada@example.org"}, {"created", 1}, {"id", "u1"}, {"settings", json::object()}};
    server.script({
        route("GET", "/login",
              {page("if (location.search === '?app=true') addEventListener('load', function () {" +
                    fire("userLoggedIn", "access_token=a1&refresh_token=r1") + "});")}),
        route("GET", "/signup",
              {page("document.cookie = 'seen=1; path=/'; addEventListener('load', function () {" +
                    fire("userSignedUp", "access_token=a2&refresh_token=r2") + "});")}),
        route("GET", "/frames", {page("", "<iframe src='" + server.otherBase() + "/evil'></iframe>")}),
        route("GET", "/evil",
              {page("document.addEventListener('DOMContentLoaded', function () {" +
                    fire("userLoggedIn", "access_token=a9&refresh_token=r9") + "location.replace('" +
                    server.otherBase() + "/evil2'); });")}),
        route("GET", "/evil2", {page("")}),
        route("GET", "/links",
              {page("",
                    "<a id='file' target='_blank' href='file:///etc/hostname'>f</a>"
                    "<a id='web' target='_blank' href='https://help.example.test/a?b=1'>w</a>")}),
        route("GET", "/v1/user", {json{{"json", user}}}),
    });

    SorvenAPI api(HttpClient::shared(), MainLoop::shared());
    SorvenNotificationCenter notificationCenter;
    CalendarHelper calendar(api, MainLoop::shared(), notificationCenter);
    AuthenticationHelper auth(api, calendar, MainLoop::shared(), notificationCenter);
    RecordingEvents events;
    RecordingOpener opener;
    int logins = 0;
    LoginRegisterWireFrame::Environment e;
    e.interactor.loginEndpoint = server.base() + "/login";
    e.interactor.registerEndpoint = server.base() + "/signup";
    e.interactor.login = [&](const std::string& a, const std::string& r,
                             LoginRegisterInteractor::LoginCompletion done) {
        ++logins;
        auth.login(a, r, [done](Result<User, HttpError> result) {
            done(result.ok() ? std::nullopt : std::optional<HttpError>(result.error()));
        });
    };
    e.interactor.events = &events;
    e.presenter.accountsEndpoint = server.base();
    e.presenter.loginEndpoint = server.base() + "/login";
    e.presenter.notifications = auth.notifications();
    e.interactor.main = &MainLoop::shared();
    e.presenter.main = &MainLoop::shared();
    e.urlOpener = &opener;
    e.main = &MainLoop::shared();

    // The log-in page.
    std::unique_ptr<StyledWindow> login(LoginRegisterWireFrame::createWindow(false, e));
    EXPECT_EQ(login->windowTitle(), "Log in / Register");
    EXPECT_EQ(events.events, std::vector<std::string>{"show_signup_modal"});
    login->show();
    ASSERT_TRUE(pump([&] { return !login->isVisible() && events.has("login"); }))
        << "window visible: " << login->isVisible() << ", events: " << events.events.size();
    EXPECT_EQ(test::secretToolLookup("accessToken"), "a1");
    EXPECT_EQ(test::secretToolLookup("refreshToken"), "r1");
    ASSERT_FALSE(server.requests("GET", "/login").empty());
    EXPECT_EQ(server.requests("GET", "/login")[0]["query"], "app=true");

    // The sign-up page: signed in, and open until onboarding ends.
    events.events.clear();
    std::unique_ptr<StyledWindow> signup(LoginRegisterWireFrame::createWindow(true, e));
    auto* view = static_cast<LoginRegisterView*>(signup->contentView());
    auto presenter = std::dynamic_pointer_cast<LoginRegisterPresenter>(view->presenter);
    ASSERT_TRUE(presenter);
    signup->show();
    ASSERT_TRUE(pump([&] { return events.has("account_created"); }));
    EXPECT_EQ(server.requests("GET", "/signup")[0]["query"], "app=true");
    EXPECT_EQ(test::secretToolLookup("accessToken"), "a2");
    EXPECT_TRUE(signup->isVisible());

    // A frame of another origin fires the log-in event: it only reports
    // where it is (its replacement's report shows every earlier message was
    // handled).
    const int loginsBefore = logins;
    view->load(PageRequest{server.base() + "/frames"});
    ASSERT_TRUE(pump([&] { return presenter->lastVisitedURL == "/t/" + server.id() + "/evil2"; }))
        << presenter->lastVisitedURL;
    EXPECT_EQ(logins, loginsBefore);
    EXPECT_TRUE(signup->isVisible());
    EXPECT_EQ(test::secretToolLookup("accessToken"), "a2");

    // New-window links: only http(s), and to the desktop's browser.
    view->load(PageRequest{server.base() + "/links"});
    ASSERT_TRUE(pump([&] { return presenter->lastVisitedURL == "/t/" + server.id() + "/links"; }));
    view->webPane()->runJavaScript(
        "document.getElementById('file').click();"
        "document.getElementById('web').click();");
    ASSERT_TRUE(pump([&] { return !opener.opened.empty(); }));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://help.example.test/a?b=1"});
    EXPECT_EQ(signup->findChildren<QWidget*>("webView").size(), 1);
    // The cookie the sign-up page set goes with its origin's requests.
    EXPECT_EQ(cookieOf(server.requests("GET", "/links").back()), "seen=1");

    view->webPane()->runJavaScript("window.dispatchEvent(new CustomEvent('userCompletedOnboarding'));");
    ASSERT_TRUE(pump([&] { return !signup->isVisible(); }));

    // A logout elsewhere: cookies gone, the bare log-in page.
    const auto before = server.requests("GET", "/login").size();
    MainLoop::shared().post([&] { auth.logout(); });
    ASSERT_TRUE(pump([&] { return server.requests("GET", "/login").size() > before; }));
    const auto bare = server.requests("GET", "/login").back();
    EXPECT_EQ(bare["query"], "");
    EXPECT_EQ(cookieOf(bare), std::nullopt);

    // A site that does not answer: the window says so in its own words,
    // with Retry, in place of the browser's error page; once the site
    // answers, Retry shows its page.
    QTcpServer site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost));
    const quint16 port = site.serverPort();
    site.close();
    signup->show();
    view->load(PageRequest{"http://127.0.0.1:" + std::to_string(port) + "/login"});
    auto* problem = view->findChild<QLabel*>("signInProblemText");
    auto* retry = view->findChild<QPushButton*>("buttonRetry");
    ASSERT_TRUE(problem && retry);
    ASSERT_TRUE(pump([&] { return problem->isVisible(); })) << "no word of the site that does not answer";
    EXPECT_TRUE(problem->text().contains("127.0.0.1 cannot be reached")) << problem->text().toStdString();
    EXPECT_FALSE(view->webPane()->widget()->isVisible());
    int asked = 0;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost, port));
    QObject::connect(&site, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* client = site.nextPendingConnection()) {
            QObject::connect(client, &QTcpSocket::readyRead, client, [client, &asked] {
                if (!client->readAll().contains("\r\n\r\n")) return;
                ++asked;
                const QByteArray body = "<!doctype html><title>t</title><p>here</p>";
                client->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                client->disconnectFromHost();
            });
        }
    });
    retry->click();
    ASSERT_TRUE(pump([&] { return view->webPane()->widget()->isVisible(); })) << "Retry did not show the page";
    EXPECT_GE(asked, 1);
    EXPECT_FALSE(problem->isVisible());

    signup.reset();
    login.reset();
    PersistentSettings::accessToken().setWrappedValue(std::nullopt);
    PersistentSettings::refreshToken().setWrappedValue(std::nullopt);
    SecretStore::setStandard(nullptr);
}

}  // namespace
}  // namespace sorven::account

int main(int argc, char** argv) {
    // As root the engine's sandbox cannot start; the tests need no GPU.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const sorven::WidgetServices widgets;
    // The sign-in service and its completions run on the main loop, which
    // the GUI thread runs, as in the application.
    sorven::shell::QtMainLoopPump::install(sorven::MainLoop::shared());
    return RUN_ALL_TESTS();
}
