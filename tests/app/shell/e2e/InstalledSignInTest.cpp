// The sign-in window of an installed application whose web view module a
// full disk cut short, under the test X server: on the first start of this
// version, with nobody signed in, the window opens by itself and says in
// its own words that a part of Sorven is missing or damaged, while the
// application and its main window go on; a module of full size damaged in
// its middle, a named pipe and another library whose digest matches are
// refused on Retry alike, each named in the log for what it is; once the
// module is whole again,
// Retry loads it and the window says that the sign-in site cannot be
// reached; no toolkit warning is printed on the way, and nothing asks the
// account service for a calendar.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "account/AccountTestSupport.h"
#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "app/support/XWindowSession.h"
#include "kit/platform/DefaultsStore.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ToolProcess;

// The screen, kept beside the test's log as `name`.
void screenshot(const std::string& name) {
    const fs::path folder = SORVEN_SHELL_ARTIFACTS;
    fs::create_directories(folder);
    test::shellOutput("import -window root " + test::shellQuoted((folder / name).string()) + " 2>/dev/null");
}

// A port of 127.0.0.1 that nothing listens on: one the system just handed
// out and took back.
int closedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    ::close(probe);
    return ntohs(address.sin_port);
}

// Whether a window of the application other than the sign-in window shows.
bool mainWindowShows() {
    std::istringstream ids(test::shellOutput("xdotool search --onlyvisible --name ' — Sorven$' 2>/dev/null"));
    for (std::string id; std::getline(ids, id);)
        if (test::shellOutput("xdotool getwindowname " + id + " 2>/dev/null") != "Log in / Register — Sorven\n")
            return true;
    return false;
}

TEST(InstalledSignInTest, ADamagedModuleAndAnUnreachableSiteAreSaidInTheSignInWindowWhileTheApplicationGoesOn) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(test::AccountServer::available(), "account server");
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    test::AccountServer server;
    test::TempDir dir;
    for (const char* folder : {"home", "config/sorven", "data", "runtime"}) fs::create_directories(dir / folder);
    ::chmod((dir / "runtime").c_str(), 0700);
    const int port = closedPort();
    ASSERT_GT(port, 0);
    std::ofstream(dir / "config" / "sorven" / "environment.json") << json{
        {"HostedLogEndpoint", ""},
        {"UpdateFeedURL", ""},
        {"SorvenApiEndpoint", server.base()},
        {"SorvenAccountsEndpoint", "http://127.0.0.1:" + std::to_string(port) + "/accounts"},
        {"BonjourTCPServiceType", test::uniqueServiceType()}}.dump();
    // No version has completed a launch, nobody is signed in: the sign-in
    // window opens by itself, as after every update. No notice takes the
    // window's activation (the vision capability is set, not measured; the
    // library's notice was seen).
    DefaultsStore settings(dir / "config" / "sorven" / "settings.json");
    settings.set("forceCapableGPU", DefaultsStore::Value::plain(true));
    settings.set("shouldShowLibraryNotification", DefaultsStore::Value::plain(false));

    // The installation, its module cut to its first 4 KiB.
    const fs::path prefix = dir / "prefix";
    ASSERT_EQ(std::system(("cmake --install " + test::shellQuoted(SORVEN_BUILD_DIR) + " --prefix " +
                           test::shellQuoted(prefix.string()) + " >" +
                           test::shellQuoted((dir / "install.log").string()) + " 2>&1")
                              .c_str()),
              0)
        << test::readFile(dir / "install.log");
    const fs::path module = prefix / "lib/sorven/sorven-web-pane.so";
    ASSERT_TRUE(fs::is_regular_file(module));
    const fs::path whole = dir / "whole.so";
    fs::copy_file(module, whole);
    fs::resize_file(module, 4096);

    auto environment = widgets.environment(test::ApplicationUnderTest::environmentIn(dir.path()));
    // As root the web engine starts only without its sandbox; no GPU here.
    environment.emplace_back("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    ToolProcess app((prefix / "bin/sorven").string(), {}, environment);
    ASSERT_TRUE(test::eventually(mainWindowShows, test::kHangDeadline)) << "the main window did not show";

    // The window says what is wrong; the application goes on.
    const test::Accessible moduleProblem{
        "The sign-in page cannot be shown: a part of Sorven that shows it is missing or damaged", "label", 0, true};
    std::optional<test::AccessibleWidget> said;
    std::optional<int> ended;
    test::eventually(
        [&] {
            ended = app.waitForExit(std::chrono::seconds(0));
            return ended || (said = widgets.find(moduleProblem));
        },
        test::kHangDeadline);
    ASSERT_FALSE(ended) << "the application ended with " << *ended << " (-" << SIGBUS << ": SIGBUS)";
    ASSERT_TRUE(said) << "the sign-in window does not say what is wrong; showing:\n" << widgets.showingNames();
    screenshot("sign-in-damaged-module.png");
    EXPECT_TRUE(mainWindowShows());
    EXPECT_TRUE(app.waitForErrorText("sorven-web-pane.so cannot be loaded: it is cut short"))
        << "the log does not say why";

    // A module of full size whose middle was damaged in place (30 KiB of
    // zeros) passes the size and header checks; loaded, it crashed the
    // application. Retry refuses it by its digest, in the same words.
    fs::copy_file(whole, dir / "damaged.so");
    {
        const auto size = fs::file_size(whole);
        const std::string zeros(30 * 1024, '\0');
        ASSERT_GT(size, 2 * zeros.size());
        std::fstream damaged(dir / "damaged.so", std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(static_cast<std::streamoff>(size / 2 - zeros.size() / 2));
        damaged.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        ASSERT_TRUE(damaged.good());
    }
    fs::rename(dir / "damaged.so", module);
    ASSERT_TRUE(widgets.click({"Retry", "push button"}));
    EXPECT_TRUE(app.waitForErrorText(
        "sorven-web-pane.so cannot be loaded: it is damaged: its contents differ from the digest installed beside it",
        test::kHangDeadline))
        << "the log does not say why";
    ended = app.waitForExit(std::chrono::seconds(0));
    ASSERT_FALSE(ended) << "the application ended with " << *ended << " (-" << SIGSEGV << ": SIGSEGV)";
    EXPECT_TRUE(widgets.waitUntilShowing(moduleProblem)) << "the sign-in window does not say what is wrong; showing:\n"
                                                         << widgets.showingNames();
    EXPECT_TRUE(widgets.find({"Retry", "push button"}));
    screenshot("sign-in-damaged-middle.png");

    // Where the module goes, what cannot be it is named for what it is, and
    // Retry comes back: a named pipe is not opened (it would wait for a
    // writer for ever), and another library, its digest written beside it,
    // is not the web view's. The digest installed with the module is put
    // back after.
    const fs::path digest = module.string() + ".sha256";
    const std::string installedDigest = test::readFile(digest);
    fs::path otherLibrary;
    for (const auto& entry : fs::directory_iterator(module.parent_path()))
        if (entry.path().extension() == ".so" && entry.path() != module && entry.is_regular_file())
            otherLibrary = std::max(otherLibrary, entry.path());
    ASSERT_FALSE(otherLibrary.empty()) << "no other library is installed beside the module";
    struct Case {
        const char* name;
        std::function<void()> put;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(module.c_str(), 0644), 0); },
         "sorven-web-pane.so cannot be loaded: it cannot be read: a named pipe, not a regular file"},
        {"another library with its digest",
         [&] {
             fs::copy_file(otherLibrary, module);
             std::ofstream(digest) << test::shellOutput("sha256sum " + test::shellQuoted(module.string()));
         },
         "sorven-web-pane.so could not be loaded: it is not the web view module: it has no sorvenMakeWebPane "
         "entry point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(module);
        c.put();
        ASSERT_TRUE(widgets.click({"Retry", "push button"}));
        EXPECT_TRUE(app.waitForErrorText(c.logged, test::kHangDeadline)) << "the log does not say why";
        EXPECT_TRUE(widgets.waitUntilShowing(moduleProblem)) << "showing:\n" << widgets.showingNames();
        ended = app.waitForExit(std::chrono::seconds(0));
        ASSERT_FALSE(ended) << "the application ended with " << *ended;
        for (const auto& line : app.errorLines()) EXPECT_EQ(line.find("not installed"), std::string::npos) << line;
    }
    fs::remove(module);
    std::ofstream(digest) << installedDigest;

    // Put back whole (as a reinstallation does), the module loads on Retry;
    // the page's site does not answer.
    fs::copy_file(whole, dir / "next.so");
    fs::rename(dir / "next.so", module);
    ASSERT_TRUE(widgets.click({"Retry", "push button"}));
    const auto unreachable =
        widgets.waitUntilShowing({"The sign-in page at 127.0.0.1 cannot be reached", "label", 0, true});
    ASSERT_TRUE(unreachable) << "the sign-in window does not say that the site cannot be reached; showing:\n"
                             << widgets.showingNames();
    EXPECT_TRUE(widgets.find({"Retry", "push button"}));
    screenshot("sign-in-unreachable.png");

    EXPECT_FALSE(app.waitForExit(std::chrono::seconds(0))) << "the application ended";
    for (const auto& line : app.errorLines())
        EXPECT_EQ(line.find("must be set before QCoreApplication"), std::string::npos) << line;
    for (const auto& request : server.requests())
        EXPECT_EQ(request.value("path", "").find("calendar"), std::string::npos) << request.dump();
}

}  // namespace
}  // namespace sorven
