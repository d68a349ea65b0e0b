// The real `sorven` on a 1280x720 X screen of the test's own, with a tray
// icon in the screen's bottom right corner, as a user meets its main window
// and its dialogs: the timeline band of a project with clips leaves the
// whole window and its Record button on the screen; an export's outcome
// that comes while another application has the keyboard opens over the main
// window, clear of the buttons of a question still open there, not beside
// the tray icon; and recording from a window the user put low on the screen
// moves the window up for the band instead of pushing its bottom, the stop
// control with it, off the screen. Under a window manager of the test's own
// (openbox), a first start's frame, title bar included, lies on the screen,
// centred on a large one, and the application's own windows open over the
// main window, fitted to the screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPoint>
#include <QRect>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "app/support/CanvasPanels.h"
#include "app/support/ManagedScreen.h"
#include "app/support/XWindowSession.h"
#include "kit/core/BuildInfo.h"
#include "support/PrivateXDisplay.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using test::DisplayInUse;
using test::ManagedScreen;
using namespace std::chrono_literals;
using test::shellQuoted;

std::string run(const std::string& command) { return test::shellOutput(command); }

fs::path artifacts() {
    fs::path path = SORVEN_MENUS_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

void screenshot(const std::string& name) {
    run("import -window root " + shellQuoted((artifacts() / name).string()) + " 2>/dev/null");
}

// Where a window lies on the screen. The test's X server has no window
// manager: a window's frame is the window itself.
QRect onScreen(const std::string& window) {
    const auto g = test::windowGeometry(window);
    return QRect(g.x, g.y, g.width, g.height);
}

std::string describe(const QRect& r) {
    std::ostringstream out;
    out << r.width() << "x" << r.height() << " at " << r.x() << "," << r.y();
    return out.str();
}

// Where a window lies on a screen a window manager frames: the window as
// the X server places it, and its frame, grown by what the manager says it
// drew around it.
QRect clientOf(const std::string& window) {
    const auto text = run("xwininfo -id " + window + " 2>/dev/null");
    auto field = [&](const char* name) {
        std::smatch m;
        return std::regex_search(text, m, std::regex(std::string(name) + ":\\s+(-?\\d+)")) ? std::stoi(m[1]) : 0;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

QRect frameOf(const std::string& window) {
    const QRect client = clientOf(window);
    const auto text = run("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) return client;
    return client.adjusted(-std::stoi(m[1]), -std::stoi(m[3]), std::stoi(m[2]), std::stoi(m[4]));
}

// The window `window` is transient for, as a decimal X id; empty for none.
std::string transientFor(const std::string& window) {
    const auto text = run("xprop -id " + window + " WM_TRANSIENT_FOR 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("window id # (0x[0-9a-fA-F]+)"))) return {};
    return std::to_string(std::stoul(m[1], nullptr, 16));
}

// A first start of the application on the display in use: a home with no
// frame stored, a new project.
// `firstLaunch`: the first launch of this version too, which offers the
// sign-in window.
struct FirstStart {
    FirstStart(const test::AccessibleApplication& widgets, const std::string& name, bool firstLaunch = false)
        : home{firstLaunch ? nlohmann::json{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}
                           : nlohmann::json{{"forceCapableGPU", true},
                                            {"lastLaunchedVersion", BuildInfo::version()},
                                            {"shouldShowLibraryNotification", false}}} {
        package = test::newProjectPackage(home.dir / "packs", name);
        app = home.start({package.string()}, widgets.environment());
        window = test::waitForVisibleWindow("^" + name + " — Sorven$", test::kHangDeadline);
    }
    test::ApplicationUnderTest home;
    fs::path package;
    std::unique_ptr<test::ToolProcess> app;
    std::optional<std::string> window;
};

// A screen of its own: its size is the one the checks are about, and a
// pointer or window of a test running beside this one cannot take the
// keyboard or cover a dialog.
TEST(WindowPlacementEndToEnd, TheMainWindowAndItsDialogsStayOnTheScreenAndOverTheMainWindow) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    test::PrivateXDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no X server of the test's own";
    const DisplayInUse use(display.name());
    const QRect screen(0, 0, 1280, 720);

    // The tray host first, so the application finds a tray and shows its icon.
    test::ToolProcess tray(
        "/usr/bin/trayer",
        {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "48", "--heighttype", "pixel",
         "--height", "24", "--SetDockType", "false", "--SetPartialStrut", "false", "--expand", "false"});
    ASSERT_TRUE(
        test::eventually([] { return !run("xdotool search --class trayer 2>/dev/null").empty(); }, test::kHangDeadline))
        << "no tray host";

    test::ApplicationUnderTest home{nlohmann::json{{"forceCapableGPU", true},
                                                   {"lastLaunchedVersion", BuildInfo::version()},
                                                   {"shouldShowLibraryNotification", false}}};
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";

    // A project with a clip a few seconds long, so the band shows from the
    // start and an export takes a while.
    const fs::path package = test::newProjectPackage(home.dir / "packs", "Placement");
    std::string command = "env";
    for (const auto& [name, value] : home.environment()) command += " " + name + "=" + shellQuoted(value);
    command += " " + shellQuoted((test::binaryDirectory() / "sorven-timeline").string()) + " record --package " +
               shellQuoted(package.string()) + " --seconds 6 --source phone-1 >/dev/null 2>&1";
    // On a busy machine the recorder drops pictures, and says so with status 3.
    const int recorded = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(recorded) && (WEXITSTATUS(recorded) == 0 || WEXITSTATUS(recorded) == 3))
        << "the clip could not be recorded";

    const auto app = home.start({package.string()}, widgets.environment());
    const auto window = test::waitForVisibleWindow("^Placement — Sorven$", test::kHangDeadline);
    ASSERT_TRUE(window) << "the main window did not show";
    std::optional<std::string> icon;
    test::eventually(
        [&] {
            std::istringstream ids(run("xdotool search --onlyvisible --class sorven 2>/dev/null"));
            for (std::string id; std::getline(ids, id);) {
                const QRect box = onScreen(id);
                if (box.width() > 0 && box.width() <= 48 && box.height() <= 48) icon = id;
            }
            return icon.has_value();
        },
        test::kHangDeadline);
    ASSERT_TRUE(icon) << "no tray icon";
    const QRect iconBox = onScreen(*icon);

    // The band, shown for the project's clip, leaves the whole window and
    // its Record button on the screen.
    const test::Accessible recordButton{"Record", "push button"};
    const auto record = widgets.waitUntilShowing(recordButton);
    ASSERT_TRUE(record) << "no Record button; showing:\n" << widgets.showingNames();
    screenshot("placement-1-band.png");
    EXPECT_TRUE(screen.contains(onScreen(*window)))
        << "the window is " << describe(onScreen(*window)) << " on a 1280x720 screen; see placement-1-band.png";
    EXPECT_TRUE(screen.contains(record->box)) << "the Record button is " << describe(record->box);

    // With nothing to place them, the debug window and About open over the
    // main window, not in the screen's corner, About clear of the debug
    // window.
    run("xdotool windowfocus --sync " + *window + " key ctrl+shift+d 2>/dev/null");
    const auto debug = test::waitForVisibleWindow("^Debug$", test::kHangDeadline);
    ASSERT_TRUE(debug) << "Ctrl+Shift+D opened no debug window";
    run("xdotool windowfocus --sync " + *window + " key alt+s 2>/dev/null");
    ASSERT_TRUE(widgets.click({"About Sorven", "menu item"})) << "alt+s showed no About Sorven";
    const auto about = test::waitForVisibleWindow("^About Sorven$", test::kHangDeadline);
    ASSERT_TRUE(about) << "no About window";
    screenshot("placement-1-windows.png");
    const QRect debugBox = onScreen(*debug), aboutBox = onScreen(*about);
    EXPECT_TRUE(onScreen(*window).contains(debugBox.center())) << "the debug window is " << describe(debugBox);
    EXPECT_TRUE(screen.contains(debugBox) && screen.contains(aboutBox))
        << "the debug window is " << describe(debugBox) << ", About " << describe(aboutBox);
    EXPECT_FALSE(aboutBox.intersects(debugBox)) << "About, " << describe(aboutBox) << ", covers the debug window, "
                                                << describe(debugBox) << "; see placement-1-windows.png";
    for (const auto& opened : {*about, *debug}) run("xdotool windowfocus --sync " + opened + " key ctrl+w 2>/dev/null");
    ASSERT_TRUE(test::eventually(
        [] { return run("xdotool search --onlyvisible --name '^(About Sorven|Debug)$' 2>/dev/null").empty(); },
        test::kHangDeadline))
        << "Ctrl+W left them open";

    // The user makes the window smaller, to the left of the tray icon.
    const QRect placed(120, 60, 900, 560);
    run("xdotool windowsize --sync " + *window + " " + std::to_string(placed.width()) + " " +
        std::to_string(placed.height()) + " windowmove --sync " + *window + " " + std::to_string(placed.x()) + " " +
        std::to_string(placed.y()) + " 2>/dev/null");
    ASSERT_TRUE(test::eventually([&] { return onScreen(*window) == placed; }, test::kHangDeadline))
        << "the window stayed " << describe(onScreen(*window));

    // An export, its progress sent to the toast; the key is given again
    // until the progress shows: a window that only just took the keyboard
    // may not have it yet.
    const test::Accessible background{"Move to background", "push button"};
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + *window + " key ctrl+e 2>/dev/null");
            return widgets.waitUntilShowing(background, 10s).has_value();
        },
        test::kHangDeadline))
        << "Ctrl+E started no export; showing:\n"
        << widgets.showingNames();
    ASSERT_TRUE(widgets.click(background));

    // While it runs, a question is left open over the main window...
    const auto clear = widgets.chooseFirstMenuItem(*window, "alt+t", "Delete All Clips…");
    ASSERT_FALSE(clear) << "Timeline › Delete All Clips…: " << *clear;
    const auto question = test::waitForVisibleWindow("^Clear timeline clips$", test::kHangDeadline);
    ASSERT_TRUE(question) << "Delete All Clips… asked nothing";
    const auto cancel = widgets.waitUntilShowing({"Cancel", "push button"});
    const auto yes = widgets.waitUntilShowing({"Yes", "push button"});
    ASSERT_TRUE(cancel && yes) << "the question has no Cancel and Yes; showing:\n" << widgets.showingNames();

    // ...and another application has the keyboard when the export ends.
    test::ToolProcess other("/usr/bin/xlogo", {"-geometry", "100x100+0+620"});
    const auto otherWindow = test::waitForVisibleWindow("^xlogo$", test::kHangDeadline);
    ASSERT_TRUE(otherWindow) << "no other application's window";
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + *otherWindow + " 2>/dev/null");
            return run("xdotool getwindowfocus 2>/dev/null").rfind(*otherWindow, 0) == 0;
        },
        test::kHangDeadline))
        << "the other application has no keyboard";

    // The export's outcome opens over the main window, not by the tray
    // icon, and leaves the question's buttons in view.
    // Found by its words, not its window's title: the dialog's box is
    // that of its title and buttons.
    std::optional<test::AccessibleWidget> heading;
    ASSERT_TRUE(test::eventually(
        [&] {
            heading = widgets.find({"Video exported successfully"});
            if (!heading) heading = widgets.find({"Export incomplete"});
            return heading.has_value();
        },
        10min))
        << "the export showed no outcome";
    const auto ok = widgets.waitUntilShowing({"Ok", "push button"});
    const auto library = widgets.waitUntilShowing({"Open Library", "push button"});
    ASSERT_TRUE(ok && library) << "the outcome has no Ok and Open Library; showing:\n" << widgets.showingNames();
    screenshot("placement-2-outcome.png");
    const QRect main = onScreen(*window), dialog = heading->box | ok->box | library->box;
    EXPECT_TRUE(main.contains(dialog.center()))
        << "the outcome opened " << describe(dialog) << ", the main window is " << describe(main) << ", the tray icon "
        << describe(iconBox) << "; see placement-2-outcome.png";
    EXPECT_FALSE(dialog.intersects(cancel->box) || dialog.intersects(yes->box))
        << "the outcome, " << describe(dialog) << ", covers the question's buttons (Cancel " << describe(cancel->box)
        << ", Yes " << describe(yes->box) << "); see placement-2-outcome.png";
    EXPECT_TRUE(screen.contains(dialog)) << "the outcome is " << describe(dialog);
    other.stop();

    // The outcome answered and the clips deleted, the band's clips go.
    ASSERT_TRUE(widgets.click({"Ok", "push button"})) << "the outcome has no Ok";
    ASSERT_TRUE(widgets.click({"Yes", "push button"})) << "the question went";
    ASSERT_TRUE(widgets.waitUntilGone({"Playhead"})) << "the band still shows its clips; showing:\n"
                                                     << widgets.showingNames();

    // The user puts the window low on the screen and records: the band
    // shows again, the window moving up for it.
    const QRect low = onScreen(*window);
    const int lowTop = screen.bottom() - 8 - low.height();
    run("xdotool windowmove --sync " + *window + " " + std::to_string(low.x()) + " " + std::to_string(lowTop) +
        " 2>/dev/null");
    ASSERT_TRUE(test::eventually([&] { return onScreen(*window).y() == lowTop; }, test::kHangDeadline))
        << "the window stayed " << describe(onScreen(*window));
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + *window + " 2>/dev/null");
            return widgets.click(recordButton);
        },
        test::kHangDeadline))
        << "no Record button; showing:\n"
        << widgets.showingNames();
    // Without a microphone the recording asks first; Return answers Record.
    if (const auto ask = test::waitForVisibleWindow("^No audio selected", 30s))
        run("xdotool windowfocus --sync " + *ask + " key Return 2>/dev/null");
    const int shortHeight = low.height();
    ASSERT_TRUE(test::eventually([&] { return onScreen(*window).height() > shortHeight; }, test::kHangDeadline))
        << "recording did not show the band; the window is " << describe(onScreen(*window)) << "; showing:\n"
        << widgets.showingNames();
    const auto stop = widgets.waitUntilShowing(recordButton);
    ASSERT_TRUE(stop) << "no stop control while recording; showing:\n" << widgets.showingNames();
    screenshot("placement-3-recording.png");
    EXPECT_TRUE(screen.contains(onScreen(*window))) << "while recording the window is " << describe(onScreen(*window))
                                                    << " on a 1280x720 screen; see placement-3-recording.png";
    EXPECT_TRUE(screen.contains(stop->box)) << "the stop control is " << describe(stop->box);
    EXPECT_LT(onScreen(*window).y(), lowTop) << "the window did not move up for the band";
    widgets.click(recordButton);
}

// Under a window manager on a 1280x720 screen: the first start's frame,
// title bar included, is on the screen, and nothing claims a place for it
// that the user did not choose; About, the library, the keyboard shortcuts
// and the debug window each open over the main window, transient for it and
// inside the screen; every canvas control shows on the screen, clear of the
// scenes strip; and the routine conditions of a start are warnings.
TEST(WindowPlacementEndToEnd, UnderAWindowManagerTheFirstWindowAndTheApplicationsWindowsOpenOnTheScreen) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(fs::exists("/usr/bin/openbox"), "openbox");
    ManagedScreen desk("1280x720");
    ASSERT_FALSE(desk.missing()) << *desk.missing();
    const QRect screen(0, 0, 1280, 720);
    test::AccessibleApplication& widgets = desk.widgets;

    FirstStart start(widgets, "Framed");
    ASSERT_TRUE(start.window) << "the main window did not show";
    const std::string window = *start.window;
    ASSERT_TRUE(widgets.waitUntilShowing({"Library", "push button"})) << "the window shows no Library button";
    // The window manager's frame is there once it says how thick it is.
    ASSERT_TRUE(test::eventually([&] { return frameOf(window) != clientOf(window); }, test::kHangDeadline))
        << "openbox drew no frame";
    screenshot("framed-1-first-start.png");
    const QRect main = frameOf(window);
    EXPECT_TRUE(screen.contains(main)) << "the first start's frame is " << describe(main)
                                       << " on a 1280x720 screen; see framed-1-first-start.png";
    const auto hints = run("xprop -id " + window + " WM_NORMAL_HINTS 2>/dev/null");
    EXPECT_EQ(hints.find("user specified location"), std::string::npos) << hints;

    // Each of the application's windows opens over the main window, its
    // frame on the screen; the library, taller than the screen as made,
    // fits it.
    struct Opened {
        const char* title;
        std::function<void()> open;
    };
    const auto key = [&](const std::string& keys) {
        return [&, keys] { run("xdotool windowfocus --sync " + window + " key " + keys + " 2>/dev/null"); };
    };
    const Opened windows[] = {
        {"About Sorven",
         [&] {
             run("xdotool windowfocus --sync " + window + " key alt+s 2>/dev/null");
             EXPECT_TRUE(widgets.click({"About Sorven", "menu item"})) << "alt+s showed no About Sorven";
         }},
        {"Library",
         [&] {
             run("xdotool windowfocus --sync " + window + " 2>/dev/null");
             EXPECT_TRUE(widgets.click({"Library", "push button"}));
         }},
        {"Keyboard Shortcuts", key("ctrl+comma")},
        {"Debug", key("ctrl+shift+d")},
    };
    const std::string mainId = window;
    for (const Opened& each : windows) {
        SCOPED_TRACE(each.title);
        each.open();
        const auto shown = test::waitForVisibleWindow(std::string("^") + each.title + "$", test::kHangDeadline);
        ASSERT_TRUE(shown) << "no window " << each.title << "; showing:\n" << widgets.showingNames();
        ASSERT_TRUE(test::eventually([&] { return frameOf(*shown) != clientOf(*shown); }, test::kHangDeadline))
            << "openbox drew no frame";
        const std::string file = std::string("framed-2-") + each.title + ".png";
        screenshot(file);
        const QRect frame = frameOf(*shown);
        EXPECT_EQ(transientFor(*shown), mainId) << "not transient for the main window";
        EXPECT_TRUE(screen.contains(frame)) << "its frame is " << describe(frame) << "; see " << file;
        EXPECT_TRUE(main.contains(frame.center()))
            << "it opened " << describe(frame) << ", the main window is " << describe(main) << "; see " << file;
        run("xdotool windowfocus --sync " + *shown + " key ctrl+w 2>/dev/null");
        EXPECT_TRUE(test::eventually(
            [&] {
                return run("xdotool search --onlyvisible --name " + shellQuoted(std::string("^") + each.title + "$") +
                           " 2>/dev/null")
                    .empty();
            },
            test::kHangDeadline))
            << "Ctrl+W left it open";
    }

    // Every control of the canvas shows on the screen while the pointer
    // rests on it, inside the canvas: none cut off under the scenes strip.
    const auto canvas = widgets.waitUntilShowing({"Preview"});
    ASSERT_TRUE(canvas) << "no canvas; showing:\n" << widgets.showingNames();
    const QPoint onCanvas = canvas->box.center();
    for (const char* control : {"Camera", "Screen", "Image", "Text", "Filters", "Cinematic Blur", "Snapshot"}) {
        SCOPED_TRACE(control);
        const auto button = widgets.hoverUntilShowing(onCanvas, {control, "push button"});
        ASSERT_TRUE(button) << "no " << control << " button; showing:\n" << widgets.showingNames();
        EXPECT_TRUE(screen.contains(button->box)) << control << " is " << describe(button->box);
        EXPECT_TRUE(canvas->box.contains(button->box))
            << control << " is " << describe(button->box) << ", the canvas " << describe(canvas->box);
    }
    screenshot("framed-3-canvas.png");

    // No USB daemon here: said as a warning, once.
    EXPECT_EQ(test::linesWith(*start.app, "warning USB daemon not running"), 1u);
    EXPECT_EQ(test::linesWith(*start.app, "error USBDeviceBrowser"), 0u);

    // Quit and start again: the frame, title bar included, is back where
    // it was.
    const QRect left = frameOf(window);
    run("xdotool windowfocus --sync " + window + " key ctrl+q 2>/dev/null");
    ASSERT_TRUE(start.app->waitForExit(test::kHangDeadline)) << "Ctrl+Q did not end the application";
    start.app = start.home.start({start.package.string()}, widgets.environment());
    const auto again = test::waitForVisibleWindow("^Framed — Sorven$", test::kHangDeadline);
    ASSERT_TRUE(again) << "the main window did not show again";
    ASSERT_TRUE(widgets.waitUntilShowing({"Library", "push button"})) << "the window shows no Library button";
    ASSERT_TRUE(test::eventually([&] { return frameOf(*again) == left; }, test::kHangDeadline))
        << "the frame came back at " << describe(frameOf(*again)) << ", it was " << describe(left);
}

// The same first start on a 1920x1080 screen opens centred, not in a corner.
TEST(WindowPlacementEndToEnd, AFirstStartOnALargeScreenOpensCentred) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(fs::exists("/usr/bin/openbox"), "openbox");
    ManagedScreen desk("1920x1080");
    ASSERT_FALSE(desk.missing()) << *desk.missing();
    const QRect screen(0, 0, 1920, 1080);
    test::AccessibleApplication& widgets = desk.widgets;

    FirstStart start(widgets, "Large", true);
    ASSERT_TRUE(start.window) << "the main window did not show";
    ASSERT_TRUE(widgets.waitUntilShowing({"Library", "push button"})) << "the window shows no Library button";
    ASSERT_TRUE(
        test::eventually([&] { return frameOf(*start.window) != clientOf(*start.window); }, test::kHangDeadline))
        << "openbox drew no frame";
    screenshot("large-first-start.png");
    const QRect frame = frameOf(*start.window);
    EXPECT_TRUE(screen.contains(frame)) << describe(frame);
    const QPoint off = frame.center() - screen.center();
    EXPECT_LE(std::abs(off.x()), 8) << "the first start's frame is " << describe(frame)
                                    << "; see large-first-start.png";
    EXPECT_LE(std::abs(off.y()), 8) << "the first start's frame is " << describe(frame)
                                    << "; see large-first-start.png";

    // The first launch offers the sign-in window, which the root user does
    // not get: a warning, said once.
    if (::geteuid() == 0)
        EXPECT_TRUE(test::eventually(
            [&] { return test::linesWith(*start.app, "warning The sign-in window is not available") == 1; },
            test::kHangDeadline))
            << "the refused sign-in window was not told once as a warning";
    EXPECT_EQ(test::linesWith(*start.app, "error The sign-in window"), 0u);
}

}  // namespace
}  // namespace sorven
