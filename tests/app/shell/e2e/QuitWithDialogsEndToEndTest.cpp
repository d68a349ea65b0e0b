// The real `sorven` under a window manager, on a small screen, asked to end
// while one of its dialogs is open. SIGTERM ends it with status 0 and the
// project saved, whatever shows: the System Requirements notice of a first
// start (beside the sign-in window), the question of Delete All Clips…, an
// export's progress and an export's outcome. Each dialog gives way as its
// cancel would: the clips stay, the stopped export leaves no unfinished
// movie behind. Those dialogs block the main window, menu and all; Quit
// from the menu ends the application while the library's notice, which
// leaves the menu in reach, is open.
//
// The two delete questions (the Library's Delete and Scenes › Delete All
// Scenes…) start on Cancel at every open, show their destructive answer in
// the destructive colour, and Return cancels them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/model/uikit/Palette.h"
#include "app/support/HeldExports.h"
#include "app/support/ManagedScreen.h"
#include "app/support/XWindowSession.h"
#include "kit/core/BuildInfo.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::shellQuoted;

std::string sh(const std::string& command) { return test::shellOutput(command); }

fs::path shots() {
    fs::path path = SORVEN_QUIT_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

void screenshot(const std::string& name) {
    sh("import -window root " + shellQuoted((shots() / (name + ".png")).string()) + " 2>/dev/null");
}

// A date long past, which no save of the application writes.
constexpr time_t longAgo = 946684800;  // 2000-01-01

void makeLongAgo(const fs::path& file) {
    const struct timespec times[2] = {{longAgo, 0}, {longAgo, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

bool writtenSince(const fs::path& file, time_t when) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && info.st_mtim.tv_sec > when;
}

std::size_t clipsIn(const fs::path& package) {
    try {
        return json::parse(test::readFile(package / "proj.data")).at("clips").size();
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<fs::path> entriesOf(const fs::path& folder, const std::function<bool(const std::string&)>& wanted) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (wanted(entry.path().filename().string())) found.push_back(entry.path());
    return found;
}

bool isMovie(const std::string& name) { return name.ends_with(".mp4"); }
bool isUnfinishedMovie(const std::string& name) { return name.ends_with(".partial"); }

std::string tail(const test::ToolProcess& app) {
    const auto lines = app.errorLines();
    std::string text;
    for (std::size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i) text += lines[i] + "\n";
    return "\nthe application said:\n" + text;
}

class QuitWithDialogsEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(fs::exists("/usr/bin/openbox"), "openbox");
        ASSERT_FALSE(desk.missing()) << *desk.missing();
    }

    // The application on `package`, its settings `settings`; false when its
    // main window never shows.
    bool launch(json settings = json::object()) {
        json values{{"forceCapableGPU", true},
                    {"lastLaunchedVersion", BuildInfo::version()},
                    {"shouldShowLibraryNotification", false}};
        values.update(settings);
        std::ofstream(home.dir / "config" / "sorven" / "settings.json") << json{{"values", values}}.dump();
        app = home.start({package.string()}, widgets.environment());
        const auto shown = test::waitForVisibleWindow(" — Sorven$", test::kHangDeadline);
        window = shown.value_or("");
        return shown.has_value() && widgets.waitUntilShowing({"Library", "push button"}).has_value();
    }

    // A clip in the project, made by the recording tool.
    void recordAClip() {
        std::string command = "env";
        for (const auto& [name, value] : home.environment()) command += " " + name + "=" + shellQuoted(value);
        command += " " + shellQuoted((test::binaryDirectory() / "sorven-timeline").string()) + " record --package " +
                   shellQuoted(package.string()) + " --seconds 4 --source phone-1 >/dev/null 2>&1";
        const int recorded = std::system(command.c_str());
        // On a busy machine the recorder drops pictures, and says so with 3.
        ASSERT_TRUE(WIFEXITED(recorded) && (WEXITSTATUS(recorded) == 0 || WEXITSTATUS(recorded) == 3));
        clips = clipsIn(package);
        ASSERT_GT(clips, 0u);
    }

    // Opens menu `key` of the main window and clicks `item`.
    bool choose(const std::string& key, const std::string& item) const {
        sh("xdotool windowfocus --sync " + window + " key " + key + " 2>/dev/null");
        return widgets.click({item, "menu item"});
    }

    // SIGTERM with `dialog` open: the process ends with status 0, by its
    // own road (not cut short by the quit's watchdog), and saves the project.
    // `signalled` runs right after the signal is sent.
    void terminateWith(
        const std::string& dialog, const std::function<void()>& signalled = [] {}) {
        SCOPED_TRACE(dialog);
        ASSERT_TRUE(test::waitForVisibleWindow("^" + dialog + "$", test::kHangDeadline))
            << "no dialog " << dialog << tail(*app);
        screenshot("quit-with-" + std::to_string(++shot_));
        makeLongAgo(package / "proj.data");
        ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
        signalled();
        const auto status = app->waitForExit(test::kHangDeadline);
        ASSERT_TRUE(status) << "SIGTERM did not end the application with the dialog open" << tail(*app);
        EXPECT_EQ(*status, 0) << tail(*app);
        for (const auto& line : app->errorLines())
            EXPECT_EQ(line.find("Quitting took longer than"), std::string::npos) << line;
        EXPECT_TRUE(writtenSince(package / "proj.data", longAgo)) << "the project was not saved" << tail(*app);
    }

    test::ManagedScreen desk{"1280x720"};
    test::AccessibleApplication& widgets = desk.widgets;
    test::ApplicationUnderTest home{json{{"forceCapableGPU", true},
                                         {"lastLaunchedVersion", BuildInfo::version()},
                                         {"shouldShowLibraryNotification", false}}};
    fs::path package = test::newProjectPackage(home.dir / "packs", "Quitting");
    fs::path library = home.dir / "data" / "co.sorven.library";
    std::unique_ptr<test::ToolProcess> app;
    std::string window;
    std::size_t clips = 0;
    int shot_ = 0;
};

TEST_F(QuitWithDialogsEndToEndTest, SigtermEndsTheApplicationWithAnyDialogOpenAndTheProjectIsSaved) {
    recordAClip();

    // The notice the first start of a version shows where vision is too
    // slow (here: set so), over the main window, the sign-in window beside.
    ASSERT_TRUE(launch({{"forceCapableGPU", false}, {"lastLaunchedVersion", "0.0.1"}}))
        << "the main window did not show";
    terminateWith("System Requirements");

    // A question: it gives way as Cancel, and the clips stay.
    ASSERT_TRUE(launch()) << "the main window did not show";
    ASSERT_TRUE(choose("alt+t", "Delete All Clips…")) << widgets.showingNames();
    terminateWith("Clear timeline clips");
    EXPECT_EQ(clipsIn(package), clips) << "the question's destructive answer was taken";

    // An export's progress, the export held at its start until the signal:
    // it stops and leaves no unfinished movie.
    ASSERT_TRUE(launch()) << "the main window did not show";
    {
        ASSERT_TRUE(test::eventually([&] { return fs::is_directory(library); }, test::kHangDeadline));
        test::HeldExports held(library);
        ASSERT_TRUE(held.holding());
        // Again until it shows: a window that only just took the keyboard
        // may not have it yet.
        ASSERT_TRUE(test::eventually(
            [&] {
                sh("xdotool windowfocus --sync " + window + " key ctrl+e 2>/dev/null");
                return widgets.waitUntilShowing({"Move to background", "push button"}, 10s).has_value();
            },
            test::kHangDeadline))
            << "Ctrl+E showed no export's progress";
        terminateWith("Exporting…", [&] { held.release(); });
    }
    EXPECT_TRUE(entriesOf(library, isUnfinishedMovie).empty());
    for (const auto& movie : entriesOf(library, isMovie)) fs::remove(movie);

    // An export's outcome.
    ASSERT_TRUE(launch()) << "the main window did not show";
    ASSERT_TRUE(test::eventually(
        [&] {
            sh("xdotool windowfocus --sync " + window + " key ctrl+e 2>/dev/null");
            return widgets.waitUntilShowing({"Move to background", "push button"}, 10s).has_value();
        },
        test::kHangDeadline));
    ASSERT_TRUE(test::waitForVisibleWindow("^(Video exported successfully|Export incomplete)$", 10min))
        << "the export showed no outcome" << tail(*app);
    const auto outcome =
        widgets.find({"Video exported successfully"}) ? "Video exported successfully" : "Export incomplete";
    terminateWith(outcome);
    EXPECT_EQ(entriesOf(library, isMovie).size(), 1u);
    EXPECT_EQ(clipsIn(package), clips);
}

// A movie of the library, for the Library's questions.
fs::path putMovieIn(const fs::path& library) {
    fs::create_directories(library);
    const fs::path movie = library / "Kept.mp4";
    sh("ffmpeg -v error -f lavfi -i color=c=blue:size=320x180:rate=30 -t 1 -pix_fmt yuv420p -c:v libx264 " +
       shellQuoted(movie.string()));
    return movie;
}

// The Library window, and its item's ⋮ › Delete question.
std::optional<std::string> askToDeleteInTheLibrary(const test::AccessibleApplication& widgets) {
    if (!widgets.click({"More Actions", "push button"})) return std::nullopt;
    if (!widgets.click({"Delete", "menu item"})) return std::nullopt;
    return test::waitForVisibleWindow("^Are you sure you want to delete\\?$", test::kHangDeadline);
}

TEST_F(QuitWithDialogsEndToEndTest, QuitFromTheMenuEndsTheApplicationWithTheLibrarysNoticeOpen) {
    ASSERT_TRUE(launch({{"shouldShowLibraryNotification", true}})) << "the main window did not show";
    ASSERT_TRUE(test::waitForVisibleWindow("^New in your library$", test::kHangDeadline)) << "no notice";
    screenshot("quit-from-menu-with-the-library-notice");

    makeLongAgo(package / "proj.data");
    ASSERT_TRUE(choose("alt+s", "Quit Sorven")) << "the main window's menu is out of reach; showing:\n"
                                                << widgets.showingNames();
    const auto status = app->waitForExit(test::kHangDeadline);
    ASSERT_TRUE(status) << "Quit did not end the application" << tail(*app);
    EXPECT_EQ(*status, 0) << tail(*app);
    for (const auto& line : app->errorLines())
        EXPECT_EQ(line.find("Quitting took longer than"), std::string::npos) << line;
    EXPECT_TRUE(writtenSince(package / "proj.data", longAgo)) << "the project was not saved";
}

// The share of the box's pixels in `colour`, give or take a little.
double shareIn(const QImage& image, const QRect& box, QColor colour) {
    int inColour = 0, all = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!image.rect().contains(x, y)) continue;
            const QColor p = image.pixelColor(x, y);
            ++all;
            inColour += std::abs(p.red() - colour.red()) < 12 && std::abs(p.green() - colour.green()) < 12 &&
                        std::abs(p.blue() - colour.blue()) < 12;
        }
    return all ? double(inColour) / all : 0;
}

TEST_F(QuitWithDialogsEndToEndTest, TheDeleteQuestionsStartOnCancelEveryTimeAndReturnCancels) {
    const fs::path movie = putMovieIn(library);
    // Two scenes of the user's, which deleting all scenes would replace
    // with the default one.
    auto project = json::parse(std::ifstream(package / "proj.data"));
    project["scenes"] = json::array({Scene::make("Kept A")->toJson(), Scene::make("Kept B")->toJson()});
    project["currentSceneIndex"] = 0;
    std::ofstream(package / "proj.data") << project.dump();
    ASSERT_TRUE(launch()) << "the main window did not show";
    const Color destructive = Palette::destructive();
    const QColor destructiveColour =
        QColor::fromRgbF(float(destructive.red), float(destructive.green), float(destructive.blue));
    const auto cancelHasTheKeyboard = [&] {
        return widgets
            .waitUntilShowing({"Cancel", "push button"}, test::kHangDeadline,
                              [](const test::AccessibleWidget& w) { return w.has("focused"); })
            .has_value();
    };
    const auto answeredBy = [&](const std::string& title, const std::string& destructiveAnswer, int open) {
        SCOPED_TRACE(title + ", open " + std::to_string(open));
        EXPECT_TRUE(cancelHasTheKeyboard()) << "the keyboard does not start on Cancel; showing:\n"
                                            << widgets.showingNames();
        const auto answer = widgets.find({destructiveAnswer, "push button"});
        EXPECT_TRUE(answer) << widgets.showingNames();
        const std::string name = "question-" + std::to_string(open) + "-" + destructiveAnswer;
        screenshot(name);
        if (answer) {
            const QImage screen(QString::fromStdString((shots() / (name + ".png")).string()));
            EXPECT_GT(shareIn(screen, answer->box.adjusted(4, 4, -4, -4), destructiveColour), 0.5)
                << destructiveAnswer << " is not in the destructive colour; see " << name << ".png";
        }
        sh("xdotool key Return 2>/dev/null");
        EXPECT_TRUE(test::eventually(
            [&] {
                return sh("xdotool search --onlyvisible --name " + shellQuoted("^" + title + "$") + " 2>/dev/null")
                    .empty();
            },
            test::kHangDeadline))
            << "Return left the question open";
    };

    // Scenes › Delete All Scenes…, five times: the scenes stay.
    for (int open = 1; open <= 5; ++open) {
        ASSERT_TRUE(choose("alt+c", "Delete All Scenes…")) << widgets.showingNames();
        ASSERT_TRUE(test::waitForVisibleWindow("^Clear scenes$", test::kHangDeadline)) << tail(*app);
        answeredBy("Clear scenes", "Confirm", open);
    }

    // The Library's ⋮ › Delete, five times: the movie stays.
    ASSERT_TRUE(widgets.click({"Library", "push button"}));
    ASSERT_TRUE(test::waitForVisibleWindow("^Library$", test::kHangDeadline)) << "no Library window";
    for (int open = 1; open <= 5; ++open) {
        ASSERT_TRUE(askToDeleteInTheLibrary(widgets)) << "no question; showing:\n" << widgets.showingNames();
        answeredBy("Are you sure you want to delete\\?", "Delete", open);
        EXPECT_TRUE(fs::exists(movie)) << "Return deleted the movie";
    }

    // The user's scenes are what the project saves at the end.
    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    ASSERT_TRUE(app->waitForExit(test::kHangDeadline)) << tail(*app);
    std::vector<std::string> titles;
    const json saved = json::parse(test::readFile(package / "proj.data"));
    for (const auto& scene : saved.at("scenes")) titles.push_back(scene.value("title", ""));
    EXPECT_EQ(titles, (std::vector<std::string>{"Kept A", "Kept B"})) << "Return deleted the scenes";
}

}  // namespace
}  // namespace sorven
