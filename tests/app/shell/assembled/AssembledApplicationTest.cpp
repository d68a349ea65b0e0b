// The application as `main` puts it together, in this process and offscreen,
// with its settings in a private home and its services on this machine (the
// account test server collects its analytics), and no virtual device host
// running: signed out, the user menu offers no calendar resync and none is
// sent; "Log In" clicked as root says in a dialog why the sign-in window
// stays closed; the canvas says that the virtual devices are missing; the
// launch of an updated version reports it with the lifecycle events before
// "app_start", and every window opened is a screen view.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <fstream>
#include <set>

#include "account/AccountTestSupport.h"
#include "app/account/ScreenViewRecorder.h"
#include "app/main/presenter/EventTracking.h"
#include "app/shell/MainMenuBar.h"
#include "app/shell/QtDialogs.h"
#include "app/shell/QtMainLoopPump.h"
#include "app/shell/ShellApplication.h"
#include "app/support/QtPump.h"
#include "app/uikit/ToastView.h"
#include "kit/core/BuildInfo.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/MainLoop.h"
#include "kit/wiring/ProcessServices.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* earlierVersion = "0.9.0-earlier";

fs::path artifacts() {
    fs::path path = SORVEN_ASSEMBLED_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

// One launch a process: the engine and the application's singletons are made once.
class Launched {
public:
    static Launched& shared() {
        static auto* launched = new Launched();
        return *launched;
    }

    shell::ShellApplication& shell() { return *shell_; }
    test::AccountServer& server() { return *server_; }

    // The analytics messages the collector received, after a flush.
    std::vector<json> collected() {
        shell_->events().flush();
        std::vector<json> messages;
        for (const auto& request : server_->requests()) {
            if (!request.contains("body") || !request["body"].is_string()) continue;
            const auto body = json::parse(request["body"].get<std::string>(), nullptr, false);
            if (body.is_object() && body.contains("batch"))
                for (const auto& message : body["batch"]) messages.push_back(message);
        }
        return messages;
    }

private:
    Launched() {
        for (const char* folder : {"home", "config/sorven", "data", "runtime"}) fs::create_directories(dir_ / folder);
        ::chmod((dir_ / "runtime").c_str(), 0700);
        for (const auto& [name, folder] :
             std::vector<std::pair<const char*, const char*>>{{"HOME", "home"},
                                                              {"XDG_CONFIG_HOME", "config"},
                                                              {"XDG_DATA_HOME", "data"},
                                                              {"XDG_CACHE_HOME", "home"},
                                                              {"XDG_RUNTIME_DIR", "runtime"}})
            ::setenv(name, (dir_ / folder).c_str(), 1);
        // The web engine's own way out of the root refusal is not taken here.
        ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        server_ = std::make_unique<test::AccountServer>();
        server_->script({test::route("POST", "/collect", {json{{"json", json::object()}}})});
        std::ofstream(dir_ / "config" / "sorven" / "environment.json") << json{
            {"HostedLogEndpoint", ""},
            {"UpdateFeedURL", ""},
            {"SorvenApiEndpoint", server_->base()},
            {"SorvenAccountsEndpoint", server_->base() + "/accounts"},
            {"AnalyticsEndpoint", server_->base() + "/collect"},
            {"AnalyticsWriteKey", "wk-assembled-51c2"},
            {"BonjourTCPServiceType", test::uniqueServiceType()}}.dump();
        DefaultsStore settings(dir_ / "config" / "sorven" / "settings.json");
        settings.set("lastLaunchedVersion", DefaultsStore::Value::plain(std::string(earlierVersion)));
        settings.set("forceCapableGPU", DefaultsStore::Value::plain(true));

        Constants::configureOnce(EnvironmentConstants());
        shell::ShellApplication::setUpLogging(streamLog_);
        host_ = std::make_unique<MainLoop::HostScope>();
        services_ = std::make_unique<ProcessServices>(ProcessServices::standard());
        shell::QtMainLoopPump::install(services_->main);
        engine_ = std::make_unique<Engine>();
        shell_ = std::make_unique<shell::ShellApplication>(*engine_, *services_, streamLog_,
                                                           std::make_unique<shell::QtDialogs>());
        shell_->launch({});
    }

    test::TempDir dir_;
    std::unique_ptr<test::AccountServer> server_;
    // Never destroyed, as the application's: log records reach it until exit.
    streamui::StreamLogTap& streamLog_ = *new streamui::StreamLogTap;
    std::unique_ptr<MainLoop::HostScope> host_;
    std::unique_ptr<ProcessServices> services_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<shell::ShellApplication> shell_;
};

QWidget* visibleWindow(const std::function<bool(QWidget*)>& matches) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && matches(widget)) return widget;
    return nullptr;
}

QStringList labelTexts(const QWidget* widget) {
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text();
    return texts;
}

class AssembledApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(test::AccountServer::available(), "account server");
        // As root the launch itself refuses the sign-in window of an updated
        // version without a token; anyone else would get the web page here.
        if (::geteuid() != 0) GTEST_SKIP() << "the refusal of the sign-in window is what runs as root";
        app = &Launched::shared();
        ASSERT_TRUE(test::pumpUntil([&] { return app->shell().window().isVisible(); }, 120s))
            << "the main window did not show";
    }

    Launched* app = nullptr;
};

TEST_F(AssembledApplicationTest, SignedOutTheMenuOffersNoCalendarResyncAndLogInAsRootSaysWhyInADialog) {
    app->shell().window().buttonUser()->trigger();
    QWidget* menu = nullptr;
    ASSERT_TRUE(test::pumpUntil([&] {
        return (menu = visibleWindow([](QWidget* w) { return w->objectName() == "UserMenu"; })) != nullptr;
    })) << "the user menu did not open";
    auto* login = menu->findChild<QAbstractButton*>("buttonLogin");
    ASSERT_TRUE(login && login->isVisible());
    // Nobody is signed in: there is no calendar to ask the account service for.
    auto* resync = menu->findChild<QAbstractButton*>("buttonResyncCalendar");
    ASSERT_TRUE(resync);
    EXPECT_FALSE(resync->isVisible());
    QTest::mouseClick(login, Qt::LeftButton);

    QWidget* dialog = nullptr;
    ASSERT_TRUE(test::pumpUntil([&] {
        return (dialog = visibleWindow([](QWidget* w) {
                    return w->objectName() == "DialogView" && labelTexts(w).contains("Log in is not available");
                })) != nullptr;
    })) << "no dialog answered the click";
    const QString message = labelTexts(dialog).join('\n');
    EXPECT_TRUE(message.contains("root user")) << message.toStdString();
    EXPECT_TRUE(message.contains("as your own user")) << message.toStdString();
    EXPECT_FALSE(visibleWindow([](QWidget* w) { return w->objectName() == "UserMenu"; })) << "the menu stays open";
    EXPECT_FALSE(visibleWindow([](QWidget* w) { return w->windowTitle() == "Log in / Register"; }));
    dialog->grab().save(QString::fromStdString((artifacts() / "house-login-as-root.png").string()));

    auto* ok = [&]() -> QAbstractButton* {
        for (auto* button : dialog->findChildren<QAbstractButton*>())
            if (button->text() == "Ok") return button;
        return nullptr;
    }();
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(test::pumpUntil([&] { return !dialog->isVisible(); }, 20s));
    for (const auto& request : app->server().requests())
        EXPECT_EQ(request.value("path", "").find("calendar"), std::string::npos) << request.dump();
}

TEST_F(AssembledApplicationTest, TheCanvasSaysThatTheVirtualDevicesAreMissingWhenTheirHostsAreNotRunning) {
    ToastView* toast = nullptr;
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            toast = app->shell().window().findChild<ToastView*>("generalToast");
            return toast && toast->isVisible() && toast->labelTitle()->text().contains("not available");
        },
        90s))
        << "no notice about the virtual devices";
    // Neither host runs beside this process.
    const QString notice = toast->labelTitle()->text();
    EXPECT_TRUE(notice.contains("virtual camera and microphone")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("sorven-camera-host")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("sorven-audio-host")) << notice.toStdString();
    // Faded in before it is photographed.
    test::pumpUntil(
        [&] {
            const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
            return !fade || fade->opacity() >= 0.99;
        },
        10s);
    app->shell().window().grab().save(QString::fromStdString((artifacts() / "house-virtual-devices.png").string()));
}

TEST_F(AssembledApplicationTest, AnUpdatedVersionReportsItsLifecycleBeforeAppStartAndEveryOpenedWindowIsAScreen) {
    const auto screenNames = [&] {
        std::vector<std::string> names;
        for (const auto& message : app->collected())
            if (message["type"] == "screen") names.push_back(message["name"]);
        return names;
    };
    std::vector<json> tracked;
    for (const auto& message : app->collected())
        if (message["type"] == "track") tracked.push_back(message);
    ASSERT_GE(tracked.size(), 3u);
    EXPECT_EQ(tracked[0]["event"], "application_updated");
    EXPECT_EQ(tracked[0]["properties"]["previous_version"], earlierVersion);
    EXPECT_EQ(tracked[0]["properties"]["version"], BuildInfo::version());
    EXPECT_EQ(tracked[1]["event"], "application_opened");
    EXPECT_EQ(tracked[1]["properties"]["from_background"], false);
    EXPECT_EQ(tracked[2]["event"], "app_start");
    EXPECT_FALSE(tracked[2].contains("properties"));

    // Each screen by the view of its module, and only screens: not the
    // toolkit's windows (the root refusal's dialog, the tray icon's), nor
    // the frames around the views.
    EXPECT_EQ(account::ScreenViewRecorder::screenName(app->shell().window()), "MainView");
    auto names = screenNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "MainView"), 1) << "the main window opened once";

    app->shell().window().menu()->preferences->trigger();
    QWidget* preferences = nullptr;
    ASSERT_TRUE(test::pumpUntil([&] {
        return (preferences = visibleWindow([](QWidget* w) { return w->windowTitle() == "Keyboard Shortcuts"; })) !=
               nullptr;
    })) << "the keyboard-shortcuts window did not open";
    EXPECT_EQ(account::ScreenViewRecorder::screenName(*preferences), "PreferencesView");
    ASSERT_TRUE(test::pumpUntil([&] {
        names = screenNames();
        return std::count(names.begin(), names.end(), "PreferencesView") == 1;
    })) << "the keyboard-shortcuts window was not reported as a screen";
    preferences->close();
    const std::set<std::string> screens{"MainView",           "PreferencesView",       "LoginRegisterView",
                                        "LibraryHostingView", "DebugWindowController", "StreamView",
                                        "AboutWindow",        "AcknowledgmentsWindow"};
    for (const auto& name : names) EXPECT_TRUE(screens.contains(name)) << "\"" << name << "\" is no screen";
}

}  // namespace
}  // namespace sorven
