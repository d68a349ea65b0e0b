// The real `sorven` from outside: without a display it prints its usage
// for --help and says in one line that it needs a graphical session
// otherwise; under the test X server Ctrl+G lays the guides over the
// canvas, View › Watermark switches the watermark off and Timeline ›
// Delete All Clips… asks its question, all through the keyboard as a user
// drives the menus; the tray icon brings the main window back in front of
// another application's window and gives it the keyboard.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CloseRequest.h"
#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "app/support/HeldExports.h"
#include "app/support/XWindowSession.h"
#include "kit/core/BuildInfo.h"
#include "kit/platform/DefaultsStore.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::shellQuoted;

std::string run(const std::string& command) { return test::shellOutput(command); }

// Where the test keeps its screenshots, beside its log.
fs::path artifacts() {
    fs::path path = SORVEN_MENUS_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The window that has the keyboard, as the X server says.
std::string focusedWindow() { return trimmed(run("xdotool getwindowfocus 2>/dev/null")); }

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// `sorven` with `arguments`, without any display in its environment.
Outcome runWithoutDisplay(const std::string& arguments) {
    test::TempDir dir;
    const auto out = dir / "out", err = dir / "err";
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" + shellQuoted(dir.path().string()) +
        " XDG_RUNTIME_DIR=" + shellQuoted(dir.path().string()) + " " +
        shellQuoted((test::binaryDirectory() / "sorven").string()) + " " + arguments + " >" +
        shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
    const int raw = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    outcome.out = test::readFile(out);
    outcome.err = test::readFile(err);
    return outcome;
}

TEST(MenusEndToEnd, WithoutADisplayHelpPrintsTheUsageAndAPlainStartSaysWhatItNeeds) {
    const Outcome help = runWithoutDisplay("--help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: sorven [PACKAGE | LINK]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Outcome plain = runWithoutDisplay("");
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1) << plain.err;
    EXPECT_NE(plain.err.find("needs a graphical session"), std::string::npos) << plain.err;
}

class MenusEndToEndTest : public testing::Test {
protected:
    void SetUp() override { SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11"); }

    // This version ran before; the vision capability is set, not measured;
    // no notice of the library's new files takes the keyboard.
    test::ApplicationUnderTest home{nlohmann::json{{"forceCapableGPU", true},
                                                   {"lastLaunchedVersion", BuildInfo::version()},
                                                   {"shouldShowLibraryNotification", false}}};

    // The application with a new project of that name; its main window's
    // id, found by the project's name in its title (the title's own form is
    // a test of its own).
    std::string startWith(const std::string& name, const test::ToolProcess::Environment& environment = {}) {
        const fs::path package = test::newProjectPackage(home.dir / "packs", name);
        app = home.start({package.string()}, environment);
        std::string window;
        test::eventually(
            [&] {
                const auto ids = run("xdotool search --name " + shellQuoted("^(Sorven — )?" + name + "( — Sorven)?$") +
                                     " 2>/dev/null");
                window = ids.substr(0, ids.find('\n'));
                return !window.empty();
            },
            test::kHangDeadline);
        return window;
    }

    std::optional<bool> storedSetting(const std::string& key) const {
        DefaultsStore settings(home.dir / "config" / "sorven" / "settings.json");
        const auto value = settings.object(key);
        if (!value || !value->json.is_boolean()) return std::nullopt;
        return value->json.get<bool>();
    }

    QImage shot(const std::string& window, const std::string& name) const {
        return test::windowShot(window, artifacts() / name).value_or(QImage());
    }

    std::unique_ptr<test::ToolProcess> app;
};

bool isBlack(QRgb p) { return qRed(p) < 12 && qGreen(p) < 12 && qBlue(p) < 12; }

// White strokes of the badge in the lower right corner of the program picture.
int badgeStrokes(const QImage& image, const QRect& picture) {
    const QRect corner(picture.left() + picture.width() * 5 / 6, picture.top() + picture.height() * 5 / 6,
                       picture.width() / 6, picture.height() / 6);
    return test::countIn(image, corner, test::isLight);
}

// Columns of the canvas where most rows changed between two pictures: the
// guides' vertical lines.
int changedColumns(const QImage& before, const QImage& after, const QRect& area) {
    int columns = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        int changed = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) changed += before.pixel(x, y) != after.pixel(x, y);
        columns += changed > area.height() / 2;
    }
    return columns;
}

TEST_F(MenusEndToEndTest, GuidesWatermarkAndTheClipsQuestionThroughKeysAndMenus) {
    // Its menus are found on the accessibility bus, so that each key goes
    // once the menu it is meant for shows.
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    const std::string window = startWith("Menus", widgets.environment());
    ASSERT_FALSE(window.empty()) << "the main window did not show";

    // The program picture (black: the scene has no camera yet), the badge in its corner.
    QImage before;
    QRect picture;
    ASSERT_TRUE(test::eventually(
        [&] {
            before = shot(window, "menus-start.png");
            picture = test::boundsOf(before, isBlack);
            return picture.width() > 200 && badgeStrokes(before, picture) > 20;
        },
        test::kHangDeadline))
        << "no program picture with its badge";

    // Ctrl+G: the guides over the canvas, and the switch stored.
    run("xdotool windowfocus --sync " + window + " key ctrl+g 2>/dev/null");
    QImage guides;
    EXPECT_TRUE(test::eventually(
        [&] {
            guides = shot(window, "menus-guides.png");
            return storedSetting("cameraGridOn") == true && changedColumns(before, guides, picture) >= 2;
        },
        test::kHangDeadline))
        << "Ctrl+G showed no guides; see menus-guides.png";

    // View › Watermark from the keyboard: the switch is stored off.
    const auto watermark = widgets.chooseFirstMenuItem(window, "alt+v", "Watermark");
    ASSERT_FALSE(watermark) << "View › Watermark: " << *watermark;
    EXPECT_TRUE(test::eventually([&] { return storedSetting("watermarkOn") == false; }, test::kHangDeadline))
        << "View › Watermark did not switch the watermark off";
    // The program, a scene still waiting for its camera, drops its badge.
    // The pointer is kept off the canvas: there it shows the canvas's
    // buttons, and the snapshot button stands in the badge's corner.
    EXPECT_TRUE(test::eventually(
        [&] {
            run("xdotool mousemove 1 1 2>/dev/null");
            return badgeStrokes(shot(window, "menus-watermark-off.png"), picture) == 0;
        },
        test::kHangDeadline))
        << "the program kept its badge; see menus-watermark-off.png";

    // Timeline › Delete All Clips…: the question, and nothing deleted yet.
    const auto clear = widgets.chooseFirstMenuItem(window, "alt+t", "Delete All Clips…");
    ASSERT_FALSE(clear) << "Timeline › Delete All Clips…: " << *clear;
    const auto question = test::waitForVisibleWindow("^Clear timeline clips", test::kHangDeadline);
    EXPECT_TRUE(question) << "Delete All Clips… asked nothing";
    if (question) {
        run("import -window root " + shellQuoted((artifacts() / "menus-clear-clips.png").string()) + " 2>/dev/null");
        run("xdotool key Escape 2>/dev/null");
    }
}

TEST_F(MenusEndToEndTest, TheTrayIconGivesTheCoveredMainWindowTheKeyboard) {
    SORVEN_REQUIRE_SERVICE(!run("xdotool search --class trayer 2>/dev/null").empty(), "tray host");
    const std::string window = startWith("Tray");
    ASSERT_FALSE(window.empty()) << "the main window did not show";

    test::ToolProcess cover("/usr/bin/xlogo", {"-geometry", "1280x600+0+0"}, home.environment());
    const auto other = test::waitForVisibleWindow("^xlogo$", test::kHangDeadline);
    ASSERT_TRUE(other);
    run("xdotool windowfocus --sync " + *other + " 2>/dev/null");
    ASSERT_TRUE(test::eventually([&] { return focusedWindow() == *other; }, test::kHangDeadline))
        << "the cover has no keyboard";

    std::optional<std::string> icon;
    test::eventually(
        [&] {
            std::istringstream ids(run("xdotool search --onlyvisible --class sorven 2>/dev/null"));
            for (std::string id; std::getline(ids, id);) {
                const auto g = test::windowGeometry(id);
                if (g.width > 0 && g.width <= 48 && g.height <= 48) icon = id;
            }
            return icon.has_value();
        },
        test::kHangDeadline);
    ASSERT_TRUE(icon) << "no tray icon";
    EXPECT_TRUE(test::eventually(
        [&] {
            run("xdotool mousemove --window " + *icon + " 6 6 click 1 2>/dev/null");
            return test::eventually([&] { return focusedWindow() == window; }, 3s);
        },
        test::kHangDeadline))
        << "after the tray click the keyboard is with " << focusedWindow() << ", not the main window " << window;
    run("import -window root " + shellQuoted((artifacts() / "menus-tray.png").string()) + " 2>/dev/null");
}

// Where a window lies on the screen, in the screen's coordinates.
QRect onScreen(const std::string& window) {
    const auto g = test::windowGeometry(window);
    return QRect(g.x, g.y, g.width, g.height);
}

QRect screenArea() {
    std::istringstream size(run("xdotool getdisplaygeometry 2>/dev/null"));
    int width = 0, height = 0;
    size >> width >> height;
    return QRect(0, 0, width, height);
}

// Quitting while an export runs asks first, whichever way the user quits:
// Ctrl+Q, the main window's close button, Sorven › Quit Sorven. The
// question starts on Cancel, which keeps the application and the export;
// one left unanswered goes away by itself when the export ends, and the
// export's outcome opens over the main window. Quit ends the application
// and leaves no unfinished movie behind. A project with clips shows the
// timeline band, and the window stays on the screen with it, its Record
// button in reach; the window opens again where the user left it.
// Each export is held at its start until the test has asked what it needs
// to ask while it runs: an export of a short clip may otherwise be over
// before the first question, on a fast machine as on a slow one.
TEST_F(MenusEndToEndTest, QuittingDuringAnExportAsksFirstAndQuitLeavesNoUnfinishedMovie) {
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    // A project with a clip: the recording tool makes one a second.
    const fs::path package = test::newProjectPackage(home.dir / "packs", "Export");
    // In the run's own home; on a busy machine the recorder drops
    // pictures, and says so with status 3.
    std::string command = "env";
    for (const auto& [name, value] : home.environment()) command += " " + name + "=" + shellQuoted(value);
    command += " " + shellQuoted((test::binaryDirectory() / "sorven-timeline").string()) + " record --package " +
               shellQuoted(package.string()) + " --seconds 6 --source phone-1 >/dev/null 2>&1";
    const int recorded = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(recorded) && (WEXITSTATUS(recorded) == 0 || WEXITSTATUS(recorded) == 3))
        << "the clip could not be recorded";
    std::string window;
    // The application on that project; its main window's id.
    const auto launch = [&] {
        app = home.start({package.string()}, widgets.environment());
        window.clear();
        test::eventually(
            [&] {
                const auto ids = run("xdotool search --name '^(Sorven — )?Export( — Sorven)?$' 2>/dev/null");
                window = ids.substr(0, ids.find('\n'));
                return !window.empty();
            },
            test::kHangDeadline);
        return !window.empty();
    };
    ASSERT_TRUE(launch()) << "the main window did not show";

    // The band is shown for the project's clip, and the whole window, its
    // Record button with it, is on the screen.
    const QRect screen = screenArea();
    ASSERT_FALSE(screen.isEmpty());
    const auto record = widgets.waitUntilShowing({"Record", "push button"});
    ASSERT_TRUE(record) << "no Record button; showing:\n" << widgets.showingNames();
    run("import -window root " + shellQuoted((artifacts() / "window-on-screen.png").string()) + " 2>/dev/null");
    EXPECT_TRUE(screen.contains(onScreen(window)))
        << "the window lies at " << onScreen(window).x() << "," << onScreen(window).y() << " "
        << onScreen(window).width() << "x" << onScreen(window).height() << " on a " << screen.width() << "x"
        << screen.height() << " screen; see window-on-screen.png";
    EXPECT_TRUE(screen.contains(record->box)) << "the Record button is at y " << record->box.y();
    // Where the user puts it is where it opens next time.
    const QRect placed(150, 80, 900, 600);
    run("xdotool windowsize --sync " + window + " " + std::to_string(placed.width()) + " " +
        std::to_string(placed.height()) + " windowmove --sync " + window + " " + std::to_string(placed.x()) + " " +
        std::to_string(placed.y()) + " 2>/dev/null");
    ASSERT_TRUE(test::eventually([&] { return onScreen(window) == placed; }, test::kHangDeadline));

    const fs::path library = home.dir / "data" / "co.sorven.library";
    const auto movies = [&](const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".mp4") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string question = "^An export is running\\. Quit and lose it\\?$";
    const auto questionShows = [&] { return test::waitForVisibleWindow(question, test::kHangDeadline).has_value(); };
    const auto answer = [&](const std::string& choice) {
        return widgets.click({choice, "push button"}) &&
               test::eventually(
                   [&] {
                       return run("xdotool search --onlyvisible --name " + shellQuoted(question) + " 2>/dev/null")
                           .empty();
                   },
                   test::kHangDeadline);
    };
    // Timeline › Export Timeline…, its progress sent to the toast, so the
    // main window takes keys and clicks again.
    // The key is given again until the export's progress shows: a window
    // that only just took the focus back may not have it yet.
    const auto startExport = [&] {
        const test::Accessible background{"Move to background", "push button"};
        return test::eventually(
                   [&] {
                       run("xdotool windowfocus --sync " + window + " key ctrl+e 2>/dev/null");
                       return widgets.waitUntilShowing(background, 10s).has_value();
                   },
                   test::kHangDeadline) &&
               widgets.click(background);
    };
    // The export's outcome, in the dialog it ends with (a movie that lost
    // pictures on a busy machine is made all the same), answered with Ok.
    const auto exported = [&](std::size_t count) {
        if (!test::eventually(
                [&] { return widgets.find({"Video exported successfully"}) || widgets.find({"Export incomplete"}); },
                10min))
            return false;
        return widgets.click({"Ok", "push button"}) &&
               test::eventually([&] { return movies(library).size() == count; }, test::kHangDeadline);
    };

    // Ctrl+Q: the question, the keyboard on Cancel, which keeps the
    // application and the export.
    ASSERT_TRUE(test::eventually([&] { return fs::is_directory(library); }, test::kHangDeadline));
    auto held = std::make_unique<test::HeldExports>(library);
    ASSERT_TRUE(held->holding()) << "the library's exports could not be held";
    ASSERT_TRUE(startExport()) << "no export started; showing:\n" << widgets.showingNames();
    run("xdotool windowfocus --sync " + window + " key ctrl+q 2>/dev/null");
    ASSERT_TRUE(questionShows()) << "Ctrl+Q during an export asked nothing";
    run("import -window root " + shellQuoted((artifacts() / "quit-during-export.png").string()) + " 2>/dev/null");
    EXPECT_TRUE(widgets.waitUntilShowing({"Cancel", "push button"}, test::kHangDeadline,
                                         [](const test::AccessibleWidget& w) { return w.has("focused"); }))
        << "the question does not start on Cancel; showing:\n"
        << widgets.showingNames();
    ASSERT_TRUE(answer("Cancel"));
    EXPECT_FALSE(app->waitForExit(2s)) << "Cancel quit the application";
    // The main window's close button asks as well; left unanswered, the
    // question goes with the export, before the export's outcome shows.
    ASSERT_TRUE(test::askWindowToClose(window));
    ASSERT_TRUE(questionShows()) << "closing the main window during an export asked nothing";
    // The window closed and shown again is a new X window.
    const auto again = test::waitForVisibleWindow("^(Sorven — )?Export( — Sorven)?$", test::kHangDeadline);
    ASSERT_TRUE(again) << "the main window is gone";
    window = *again;
    // The export goes on, and ends with the question still open.
    held.reset();
    const std::string outcomeTitle = "^(Video exported successfully|Export incomplete)$";
    bool questionLeft = false;
    const bool outcomeShown = test::eventually(
        [&] {
            const bool outcome =
                !run("xdotool search --onlyvisible --name " + shellQuoted(outcomeTitle) + " 2>/dev/null").empty();
            questionLeft =
                !run("xdotool search --onlyvisible --name " + shellQuoted(question) + " 2>/dev/null").empty();
            return outcome;
        },
        10min);
    run("import -window root " + shellQuoted((artifacts() / "export-outcome.png").string()) + " 2>/dev/null");
    ASSERT_TRUE(outcomeShown) << "the export showed no outcome";
    EXPECT_FALSE(questionLeft) << "the question outlived the export; see export-outcome.png";
    // The outcome opens over the main window, in its middle.
    const auto outcome = test::waitForVisibleWindow(outcomeTitle, test::kHangDeadline);
    ASSERT_TRUE(outcome);
    const QRect main = onScreen(window), dialog = onScreen(*outcome);
    EXPECT_TRUE(main.contains(dialog) && (main.center() - dialog.center()).manhattanLength() <= 4)
        << "the outcome opened at " << dialog.x() << "," << dialog.y() << ", the main window is at " << main.x() << ","
        << main.y() << " " << main.width() << "x" << main.height() << "; see export-outcome.png";
    // The export went on and makes its movie.
    EXPECT_TRUE(exported(1)) << "the export did not make its movie";

    // With nothing exporting, Ctrl+Q quits at once.
    std::optional<int> ended;
    test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + window + " key ctrl+q 2>/dev/null");
            return (ended = app->waitForExit(5s)).has_value();
        },
        test::kHangDeadline);
    ASSERT_TRUE(ended) << "Ctrl+Q after the export did not end the application; focus on "
                       << run("xdotool getwindowfocus getwindowname 2>&1") << "see quit-after-export.png; showing:\n"
                       << (run("import -window root " + shellQuoted((artifacts() / "quit-after-export.png").string()) +
                               " 2>/dev/null"),
                           widgets.showingNames());
    EXPECT_EQ(*ended, 0);

    // Sorven › Quit Sorven asks, and Quit goes: the application ends and
    // the movie it was making is gone with the export's work files.
    ASSERT_TRUE(launch()) << "the main window did not show again";
    EXPECT_TRUE(test::eventually([&] { return onScreen(window) == placed; }, test::kHangDeadline))
        << "the window opened at " << onScreen(window).x() << "," << onScreen(window).y() << " "
        << onScreen(window).width() << "x" << onScreen(window).height() << ", not where it was left";
    held = std::make_unique<test::HeldExports>(library);
    ASSERT_TRUE(held->holding()) << "the library's exports could not be held";
    ASSERT_TRUE(startExport()) << "no second export started; see quit-second-export.png; showing:\n"
                               << (run("import -window root " +
                                       shellQuoted((artifacts() / "quit-second-export.png").string()) + " 2>/dev/null"),
                                   widgets.showingNames());
    run("xdotool windowfocus --sync " + window + " key alt+s 2>/dev/null");
    ASSERT_TRUE(widgets.waitUntilShowing({"Quit Sorven", "menu item"})) << "alt+s showed no Quit Sorven";
    run("xdotool key Up 2>/dev/null");
    ASSERT_TRUE(widgets.waitUntilShowing({"Quit Sorven", "menu item"}, test::kHangDeadline,
                                         [](const test::AccessibleWidget& w) { return w.has("focused"); }));
    run("xdotool key Return 2>/dev/null");
    ASSERT_TRUE(questionShows()) << "Quit Sorven during an export asked nothing";
    ASSERT_EQ(movies(library).size(), 1u) << "the export was over before Quit";
    ASSERT_TRUE(widgets.click({"Quit", "push button"}));
    // The export goes on as the answer arrives, or after it: either way
    // what it began writing goes with it.
    held.reset();
    const auto status = app->waitForExit(test::kHangDeadline);
    ASSERT_TRUE(status) << "Quit did not end the application";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(movies(library).size(), 1u) << "an unfinished movie was left";
    EXPECT_TRUE(movies(library / ".processing").empty()) << "the export's work files were left";
}

// The secondary windows close from the keyboard as a desktop's do: Ctrl+W
// from anywhere in them, Escape where nothing inside took the key. The
// main window takes neither.
TEST_F(MenusEndToEndTest, SecondaryWindowsCloseWithCtrlWAndEscape) {
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    const auto environment = widgets.environment();
    const std::string window = startWith("Windows", environment);
    ASSERT_FALSE(window.empty()) << "the main window did not show";

    // Opens a window, gives it the keyboard and presses `key`: true once
    // it is gone.
    const auto closesWith = [&](const std::function<void()>& open, const std::string& title, const std::string& key) {
        open();
        const auto shown = test::waitForVisibleWindow(title, test::kHangDeadline);
        if (!shown) {
            ADD_FAILURE() << "no window " << title << " opened; showing:\n" << widgets.showingNames();
            return false;
        }
        return test::eventually(
            [&] {
                run("xdotool windowfocus --sync " + *shown + " key " + key + " 2>/dev/null");
                return test::eventually(
                    [&] {
                        return run("xdotool search --onlyvisible --name " + shellQuoted(title) + " 2>/dev/null")
                            .empty();
                    },
                    3s);
            },
            30s);
    };
    const auto onMain = [&](const std::string& key) {
        return [&, key] { run("xdotool windowfocus --sync " + window + " key " + key + " 2>/dev/null"); };
    };
    const auto click = [&](const std::string& name) {
        return [&, name] {
            run("xdotool windowfocus --sync " + window + " 2>/dev/null");
            EXPECT_TRUE(widgets.click({name, "push button"})) << "no " << name << " button";
        };
    };
    const auto about = [&] {
        run("xdotool windowfocus --sync " + window + " key alt+s 2>/dev/null");
        EXPECT_TRUE(widgets.click({"About Sorven", "menu item"})) << "alt+s showed no About Sorven";
    };

    EXPECT_TRUE(closesWith(click("Library"), "^Library$", "ctrl+w")) << "Ctrl+W left the library open";
    EXPECT_TRUE(closesWith(click("Library"), "^Library$", "Escape")) << "Escape left the library open";
    EXPECT_TRUE(closesWith(about, "^About Sorven$", "ctrl+w")) << "Ctrl+W left About open";
    about();
    EXPECT_TRUE(closesWith(
        [&] {
            EXPECT_TRUE(widgets.click({"Acknowledgments", "push button"}));
        },
        "^Acknowledgments$", "Escape"))
        << "Escape left the acknowledgments open";
    EXPECT_TRUE(closesWith([] {}, "^About Sorven$", "Escape")) << "Escape left About open";
    EXPECT_TRUE(closesWith(onMain("ctrl+shift+d"), "^Debug$", "ctrl+w")) << "Ctrl+W left the debug window open";
    EXPECT_TRUE(closesWith(onMain("ctrl+comma"), "^Keyboard Shortcuts$", "ctrl+w"))
        << "Ctrl+W left the keyboard shortcuts open";
    run("import -window root " + shellQuoted((artifacts() / "windows-closed.png").string()) + " 2>/dev/null");

    // The main window stays.
    run("xdotool windowfocus --sync " + window + " key ctrl+w Escape 2>/dev/null");
    EXPECT_FALSE(app->waitForExit(2s));
    EXPECT_FALSE(
        run("xdotool search --onlyvisible --name " + shellQuoted("^Windows — Sorven$") + " 2>/dev/null").empty());
}

// The title the window manager shows: the project, then the application,
// each once.
TEST_F(MenusEndToEndTest, TheMainWindowsTitleNamesTheProjectAndTheApplicationOnce) {
    const std::string window = startWith("Title");
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        const auto shown = run("xprop -id " + window + " " + property + " 2>/dev/null");
        EXPECT_NE(shown.find("= \"Title — Sorven\"\n"), std::string::npos) << shown;
    }
}

// Escape, pressed to close the keyboard-shortcuts window, closes it and
// keeps the shortcut the user recorded; while a field records, Escape only
// ends the recording.
TEST_F(MenusEndToEndTest, EscapeClosesTheKeyboardShortcutsWindowAndKeepsTheRecordedShortcut) {
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    const std::string window = startWith("Keys", widgets.environment());
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    const auto stored = [&]() -> std::optional<json> {
        DefaultsStore settings(home.dir / "config" / "sorven" / "settings.json");
        const auto value = settings.object("KeyboardShortcuts_selectScene0");
        if (!value || !value->json.is_string()) return std::nullopt;
        return json::parse(value->json.get<std::string>(), nullptr, false);
    };
    const json ctrlAlt1{{"carbonKeyCode", 18}, {"carbonModifiers", 256 + 2048}};
    const auto open = [&]() -> std::optional<std::string> {
        run("xdotool windowfocus --sync " + window + " key ctrl+comma 2>/dev/null");
        const auto preferences = test::waitForVisibleWindow("^Keyboard Shortcuts$", test::kHangDeadline);
        if (preferences) run("xdotool windowfocus --sync " + *preferences + " 2>/dev/null");
        return preferences;
    };
    const auto closed = [&] {
        return test::eventually(
            [&] { return run("xdotool search --onlyvisible --name '^Keyboard Shortcuts$' 2>/dev/null").empty(); },
            test::kHangDeadline);
    };
    const test::Accessible scene1{"Shortcut: Switch to Scene #1:"};
    const test::Accessible scene1Text{scene1.name, "", 0, false, "text"};

    // Recorded with a click on the field and the keys.
    auto preferences = open();
    ASSERT_TRUE(preferences) << "Ctrl+, did not open the keyboard-shortcuts window";
    ASSERT_TRUE(widgets.focusAndClick(scene1)) << "no field for scene 1; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool key ctrl+alt+1 2>/dev/null");
            return test::eventually([&] { return stored() == ctrlAlt1; }, 2s);
        },
        test::kHangDeadline))
        << "ctrl+alt+1 was not stored for scene 1";

    // Escape closes the window and the shortcut stays, the first time and
    // when the window opens again with that field holding the keyboard.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            preferences = open();
            ASSERT_TRUE(preferences) << "the window did not open again";
            ASSERT_TRUE(widgets.waitUntilShowing(scene1Text, test::kHangDeadline, [](const test::AccessibleWidget& w) {
                return w.text.find("Ctrl+Alt+1") != std::string::npos;
            })) << "the field does not show the stored shortcut";
            run("import -window root " + shellQuoted((artifacts() / "keys-reopened.png").string()) + " 2>/dev/null");
        }
        run("xdotool key Escape 2>/dev/null");
        EXPECT_TRUE(closed()) << "Escape did not close the window (round " << round << ")";
        EXPECT_EQ(stored(), ctrlAlt1) << "Escape changed the stored shortcut (round " << round << ")";
    }

    // While the field records, Escape ends the recording and nothing else.
    preferences = open();
    ASSERT_TRUE(preferences) << "the window did not open a third time";
    ASSERT_TRUE(widgets.focusAndClick(scene1));
    ASSERT_TRUE(widgets.waitUntilShowing(scene1Text, test::kHangDeadline, [](const test::AccessibleWidget& w) {
        return w.text.empty();
    })) << "the click did not start a recording";
    run("import -window root " + shellQuoted((artifacts() / "keys-recording.png").string()) + " 2>/dev/null");
    run("xdotool key Escape 2>/dev/null");
    EXPECT_TRUE(widgets.waitUntilShowing(scene1Text, test::kHangDeadline, [](const test::AccessibleWidget& w) {
        return w.text.find("Ctrl+Alt+1") != std::string::npos;
    })) << "the field does not show the kept shortcut after Escape";
    EXPECT_FALSE(run("xdotool search --onlyvisible --name '^Keyboard Shortcuts$' 2>/dev/null").empty())
        << "the Escape that ended the recording closed the window";
    EXPECT_EQ(stored(), ctrlAlt1);
    run("xdotool key Escape 2>/dev/null");
    EXPECT_TRUE(closed()) << "the second Escape did not close the window";
    EXPECT_EQ(stored(), ctrlAlt1);
}

}  // namespace
}  // namespace sorven
