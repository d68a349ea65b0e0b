// The application under the test X server with a tray host and a local
// analytics collector: a global shortcut recorded in the keyboard-shortcuts
// window (ctrl+alt+2 for "Switch to Scene #2:") is stored in the classic
// form and switches a three-scene project to its second scene from any
// window; the tray icon brings the main window back in front of another
// application's window; quitting delivers "app_end" last, and the write key
// is in no log line; after a restart the shortcut still works.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <fstream>
#include <sstream>

#include "account/AccountTestSupport.h"
#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "app/support/XWindowSession.h"
#include "kit/core/BuildInfo.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/Uuid.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ToolProcess;
using namespace std::chrono_literals;

// Callers that only send keys or take a picture ignore the returned output and wait for the
// visible effect instead. The window searches use the output, where an empty text means that
// nothing was found.
std::string run(const std::string& command) { return test::shellOutput(command); }
using test::shellQuoted;
using Geometry = test::WindowGeometry;
constexpr auto geometryOf = test::windowGeometry;

// The folder is made on each call, so a caller can write its screenshot at once. A folder that
// already exists is no error for create_directories.
fs::path artifacts() {
    fs::path path = SORVEN_ACCOUNT_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

enum class Hue { red, green, blue, other };

// One channel must be above 150 and the other two below 90, which leaves room around the pictures'
// colours: (30, 200, 30) is green. White has three high channels and black has none, so both are
// other, and the check that a window is covered depends on that.
Hue hueOf(QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    if (r > 150 && g < 90 && b < 90) return Hue::red;
    if (g > 150 && r < 90 && b < 90) return Hue::green;
    if (b > 150 && r < 90 && g < 90) return Hue::blue;
    return Hue::other;
}

const char* name(Hue hue) {
    switch (hue) {
        case Hue::red: return "red";
        case Hue::green: return "green";
        case Hue::blue: return "blue";
        case Hue::other: return "other";
    }
    // Reached only by a value outside the enumerators. It gives the function a result on every
    // path.
    return "?";
}

class AccountDesktopTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(test::AccountServer::available(), "account server");
        for (const char* folder : {"home", "config/sorven", "data", "runtime", "packs"})
            fs::create_directories(dir / folder);
        ::chmod((dir / "runtime").c_str(), 0700);
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a test starts the application. The API, accounts and analytics addresses all lead
        // to the local server, which is how the test can read the events afterwards.
        std::ofstream(dir / "config" / "sorven" / "environment.json") << json{
            {"HostedLogEndpoint", ""},
            {"UpdateFeedURL", ""},
            {"SorvenApiEndpoint", server.base()},
            {"SorvenAccountsEndpoint", server.base() + "/accounts"},
            {"AnalyticsEndpoint", server.base() + "/collect"},
            {"AnalyticsWriteKey", writeKey},
            {"BonjourTCPServiceType", test::uniqueServiceType()}}.dump();
        // This version has run before (no sign-in window, no system check),
        // and the vision capability is set rather than measured.
        DefaultsStore settings(dir / "config" / "sorven" / "settings.json");
        settings.set("lastLaunchedVersion", DefaultsStore::Value::plain(BuildInfo::version()));
        settings.set("forceCapableGPU", DefaultsStore::Value::plain(true));
        // Scripted before the application starts, so that its first events already find the route.
        server.script({test::route("POST", "/collect", {json{{"json", json::object()}}})});
    }

    // Both launches of the application get this same environment, so the second one finds the
    // settings that the first one stored.
    ToolProcess::Environment environment() const { return test::ApplicationUnderTest::environmentIn(dir.path()); }

    // A project of three scenes, each covered by one picture: red, green, blue.
    fs::path makeProject(const std::string& title) const {
        // The new package's own first scene serves as the pattern for all three, so whatever is
        // not set below keeps the value that the package came with.
        const fs::path renamed = test::newProjectPackage(dir / "packs", title);
        auto project = json::parse(test::readFile(renamed / "proj.data"));
        // A copy, not a reference: the scene list it comes from is replaced further down.
        const json base = project["scenes"][0];
        fs::create_directories(renamed / "Media");
        json scenes = json::array();
        const std::vector<std::pair<std::string, QColor>> colours{
            {"red", QColor(220, 30, 30)}, {"green", QColor(30, 200, 30)}, {"blue", QColor(30, 30, 220)}};
        // The colour's name ties the parts together: "red" is the scene's title, the file
        // Media/red.png and the overlay's imageName. A change to one of the last two must be made
        // to the other, or the overlay names a picture that is not there.
        for (const auto& [colour, value] : colours) {
            QImage picture(64, 36, QImage::Format_RGB32);
            picture.fill(value);
            picture.save(QString::fromStdString((renamed / "Media" / (colour + ".png")).string()));
            json scene = base;
            // The scenes are copies of one pattern and would otherwise share its ids.
            scene["id"] = makeUuidString();
            scene["baseLayer"]["id"] = makeUuidString();
            scene["title"] = colour;
            scene["isBlurred"] = false;
            // Replaces whatever overlays the pattern had. The corners run from -1 to 1 on both
            // axes and the opacity is full, so the picture fills the canvas and a sample from its
            // middle shows the scene's colour alone.
            scene["overlays"] = json::array({json{
                {"id", makeUuidString()},
                {"type", "image"},
                {"imageName", colour + ".png"},
                {"opacity", 1.0},
                {"isMasked", false},
                {"position",
                 {{"bottomLeft", {-1, -1}}, {"bottomRight", {1, -1}}, {"topLeft", {-1, 1}}, {"topRight", {1, 1}}}}}});
            scenes.push_back(scene);
        }
        project["scenes"] = scenes;
        // Each project starts on its red scene, so a green canvas later shows that a switch took
        // place.
        project["currentSceneIndex"] = 0;
        std::ofstream(renamed / "proj.data") << project.dump();
        return renamed;
    }

    // The title is a regular expression, so callers anchor it with ^ and $ to leave out windows
    // that merely contain the words. The id comes back as text and goes straight into xdotool and
    // import commands.
    static std::optional<std::string> waitForWindow(const std::string& titleRegex,
                                                    Duration timeout = test::kHangDeadline) {
        return test::waitForVisibleWindow(titleRegex, timeout);
    }

    // The colour that covers most of the screen inside the main window's
    // canvas, as a screenshot of the whole screen shows it.
    Hue previewHue(const std::string& window, const std::string& shotName) const {
        const fs::path png = artifacts() / shotName;
        // The root window is captured rather than the main window, so that anything lying in front
        // of it is in the picture. If the capture fails the answer is other, and a caller that
        // polls for a colour tries again.
        if (std::system(("import -window root " + shellQuoted(png.string()) + " 2>/dev/null").c_str()) != 0)
            return Hue::other;
        const QImage shot = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
        const Geometry g = geometryOf(window);
        std::map<Hue, int> counts;
        int total = 0;
        // Reads every eighth pixel of the middle half in each direction, away from title bar and
        // edges. A 1200x600 window at 0,0 gives x from 300 to 899 and y from 150 to 449, so 75 x
        // 38 = 2850 samples. The upper limits also stop at the screenshot's size, for a window
        // that reaches past the screen.
        for (int y = g.y + g.height / 4; y < std::min(g.y + g.height * 3 / 4, shot.height()); y += 8)
            for (int x = g.x + g.width / 4; x < std::min(g.x + g.width * 3 / 4, shot.width()); x += 8)
                ++counts[hueOf(shot.pixel(x, y))], ++total;
        // More than half of the samples must agree, 1426 of 2850, so at most one hue can qualify.
        // With no samples the map is empty and the result is other.
        for (const auto& [hue, n] : counts)
            if (hue != Hue::other && n * 2 > total) return hue;
        return Hue::other;
    }

    // Each attempt overwrites the same screenshot, so after a timeout the file shows the last
    // state that was judged, and the printed hue belongs to it.
    bool previewBecomes(const std::string& window, Hue hue, const std::string& shotName,
                        Duration timeout = test::kHangDeadline) const {
        Hue seen = Hue::other;
        const bool ok = test::eventually(
            [&] {
                seen = previewHue(window, shotName);
                return seen == hue;
            },
            timeout);
        if (!ok) std::fprintf(stderr, "preview is %s, not %s; see %s\n", name(seen), name(hue), shotName.c_str());
        return ok;
    }

    // The settings are opened afresh on each call because another process, the application, writes
    // them. The value is a string that itself holds JSON, hence the second parse.
    std::optional<json> storedShortcut(const std::string& shortcutName) const {
        DefaultsStore settings(dir / "config" / "sorven" / "settings.json");
        const auto value = settings.object("KeyboardShortcuts_" + shortcutName);
        if (!value || !value->json.is_string()) return std::nullopt;
        // With exceptions off, malformed text gives a discarded value, not nullopt. It counts as
        // present but does not equal the expected object.
        return json::parse(value->json.get<std::string>(), nullptr, false);
    }

    // SetUp writes it into the application's configuration, and the test searches the log lines
    // and the request bodies for it at the end.
    const std::string writeKey = "wk-e2e-7f3a9c";
    test::AccessibleApplication widgets;
    test::TempDir dir;
    test::AccountServer server;
};

// The steps build on one another and cannot be reordered freely: the recording is what switches
// the scene, the green scene is what the tray step looks for, and the restart uses the shortcut
// stored by the first run.
TEST_F(AccountDesktopTest, AShortcutRecordedInItsWindowSwitchesScenesTheTrayRaisesTheWindowAndQuittingSendsAppEnd) {
    const auto first = makeProject("Scenes");
    // A separate project for the restart. The first one was left on its second scene, whereas this
    // one has never been opened and starts on red.
    const auto second = makeProject("Again");
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    // The environment is extended by widgets so that the recorder can be found and clicked by its
    // accessible name. The later restart needs keys only and does without it.
    auto app =
        std::make_unique<ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                      std::vector<std::string>{first.string()}, widgets.environment(environment()));
    const auto window = waitForWindow("^Scenes — Sorven$");
    ASSERT_TRUE(window) << "the main window did not show";
    ASSERT_TRUE(previewBecomes(*window, Hue::red, "account-scene-1.png")) << "the first scene is not shown";

    // Record ctrl+alt+2 for "Switch to Scene #2:" (the second row).
    run("xdotool windowfocus --sync " + *window + " key ctrl+comma 2>/dev/null");
    const auto preferences = waitForWindow("^Keyboard Shortcuts$", test::kHangDeadline);
    ASSERT_TRUE(preferences) << "the keyboard-shortcuts window did not open";
    run("xdotool windowfocus --sync " + *preferences + " 2>/dev/null");
    ASSERT_TRUE(widgets.click({"Shortcut: Switch to Scene #2:"})) << "no recorder for scene 2; showing:\n"
                                                                  << widgets.showingNames();
    std::optional<json> stored;
    // The keys are pressed again until something is stored, as a press can come before the field
    // is ready. Each press gets two seconds to reach the settings file. The names count from zero,
    // so scene 2 is selectScene1.
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool key ctrl+alt+2 2>/dev/null");
            return test::eventually([&] { return (stored = storedShortcut("selectScene1")).has_value(); }, 2s);
        },
        test::kHangDeadline))
        << "nothing stored for selectScene1";
    run("import -window " + *preferences + " " + shellQuoted((artifacts() / "account-shortcuts.png").string()) +
        " 2>/dev/null");
    // 19 is the key code stored for the digit 2, and the modifiers are a sum of bits: 256 for ctrl
    // and 2048 for alt, together 2304.
    EXPECT_EQ(*stored, (json{{"carbonKeyCode", 19}, {"carbonModifiers", 256 + 2048}}));
    // The neighbouring rows show that the recording did not land one row too high or too low.
    for (const char* other : {"selectScene0", "selectScene2", "nextScene"})
        EXPECT_FALSE(storedShortcut(other)) << other;

    // The window closed with Ctrl+W: it opens over the main window's canvas,
    // whose picture the next step reads.
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + *preferences + " key ctrl+w 2>/dev/null");
            // An empty search result means that no such window is visible any more. Five seconds
            // pass before the keys are sent again.
            return test::eventually(
                [] { return run("xdotool search --onlyvisible --name '^Keyboard Shortcuts$' 2>/dev/null").empty(); },
                5s);
        },
        test::kHangDeadline))
        << "the keyboard-shortcuts window did not close";
    // Pressed anywhere, it makes the second scene current.
    run("xdotool key ctrl+alt+2 2>/dev/null");
    EXPECT_TRUE(previewBecomes(*window, Hue::green, "account-scene-2.png")) << "ctrl+alt+2 did not switch scenes";

    // Another application's window covers the main window; the tray icon
    // brings it back in front.
    ASSERT_FALSE(run("xdotool search --class trayer 2>/dev/null").empty()) << "no tray host";
    // White with a black logo: neither counts as a hue, so the canvas reads as other while this
    // window lies over it.
    ToolProcess cover("/usr/bin/xlogo", {"-geometry", "1280x600+0+0", "-bg", "white", "-fg", "black"}, environment());
    ASSERT_TRUE(waitForWindow("^xlogo$", test::kHangDeadline));
    // Without this check a green canvas after the tray click would prove nothing, since the main
    // window might never have been covered.
    EXPECT_TRUE(
        test::eventually([&] { return previewHue(*window, "account-covered.png") == Hue::other; }, test::kHangDeadline))
        << "the cover does not cover";
    // The icon: the application's own small window, embedded in the tray.
    std::optional<std::string> icon;
    // The result is not used here; the assertion on icon below reports a timeout.
    test::eventually(
        [&] {
            std::istringstream ids(run("xdotool search --onlyvisible --class sorven 2>/dev/null"));
            for (std::string id; std::getline(ids, id);) {
                // Size tells the icon from the application's other windows, which share its class:
                // it is at most 48 pixels wide and high.
                const Geometry g = geometryOf(id);
                if (g.width > 0 && g.width <= 48 && g.height <= 48) icon = id;
            }
            return icon.has_value();
        },
        test::kHangDeadline);
    ASSERT_TRUE(icon) << "no tray icon";
    EXPECT_TRUE(test::eventually(
        [&] {
            // The click lands 6 pixels inside the icon and is repeated until the canvas shows.
            // Green is expected because the second scene is still the current one.
            run("xdotool mousemove --window " + *icon + " 6 6 click 1 2>/dev/null");
            return test::eventually([&] { return previewHue(*window, "account-tray.png") == Hue::green; }, 3s);
        },
        test::kHangDeadline))
        << "the tray icon did not bring the main window to the front";
    cover.stop();

    // Quitting: "app_end" is the last event delivered.
    run("xdotool windowfocus --sync " + *window + " key ctrl+q 2>/dev/null");
    // The requests are read only after the process has ended, since an event sent while quitting
    // could otherwise be missed.
    const auto status = app->waitForExit(test::kHangDeadline);
    EXPECT_EQ(status, 0);
    std::vector<std::string> events;
    for (const auto& request : server.requests("POST", "/collect")) {
        // A request carries a batch of messages. Those without an "event" field are passed over
        // and the rest keep their order, so the first and last entries can be checked.
        const json body = json::parse(request["body"].get<std::string>());
        for (const auto& message : body["batch"])
            if (message.contains("event")) events.push_back(message["event"]);
    }
    // Stops the test here, because the first and last elements of an empty vector must not be
    // read.
    ASSERT_FALSE(events.empty()) << "the collector received nothing; exit " << status.value_or(-1) << ", "
                                 << server.requests().size() << " requests";
    // This version ran before: neither installed nor updated, only opened.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "application_opened");
    EXPECT_EQ(events[1], "app_start");
    EXPECT_EQ(events.back(), "app_end");
    for (const auto& line : app->errorLines()) EXPECT_EQ(line.find(writeKey), std::string::npos) << line;
    for (const auto& request : server.requests("POST", "/collect"))
        EXPECT_EQ(request["body"].get<std::string>().find(writeKey), std::string::npos);
    // Comes after the log check, which still needs the process object for its lines.
    app.reset();

    // After a restart the shortcut still switches scenes.
    app = std::make_unique<ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                        std::vector<std::string>{second.string()}, environment());
    const auto again = waitForWindow("^Again — Sorven$");
    ASSERT_TRUE(again);
    ASSERT_TRUE(previewBecomes(*again, Hue::red, "account-restart-1.png"));
    // Repeating the press does no harm: choosing the second scene when it is already current
    // leaves the canvas green.
    EXPECT_TRUE(test::eventually(
        [&] {
            run("xdotool key ctrl+alt+2 2>/dev/null");
            return test::eventually([&] { return previewHue(*again, "account-restart-2.png") == Hue::green; }, 3s);
        },
        test::kHangDeadline))
        << "the stored shortcut did not survive the restart";
}

}  // namespace
}  // namespace sorven
