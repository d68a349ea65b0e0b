// The real application under the test X server, with a simulated phone.
//
// A recording on a library disk that refuses writes (the ".processing"
// folder, where movies are written first, on a file system of the test's
// own, remounted read-only): Record fails, the dialog names the cause, the
// band leaves its recording look, and after the disk takes writes again the
// next Record records a clip. The application shares the test's private
// mount table, so nothing outside this test sees the mounts. A library disk
// unmounted during a recording: the movie is kept elsewhere, the user told
// where, and nothing is made on the bare mount point.
//
// SIGTERM during the next recording, with a dialog open, ends the
// application the road Quit takes: the movie holds the whole recording, the
// project its clip, which the next start lists. An Export Clip killed mid-way leaves no movie under
// its name, and the start after it clears what it left.
//
// A first start shows the install picture in the program; File › New
// Project with a phone linked makes the phone's scene and shows its picture.
// Record on a project with no camera or screen to record (a screen whose
// display does not exist counts as none) says so and starts nothing.
//
// A minute recorded from the phone reads back with times a reader at the
// movie's frame rate takes without a warning.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/recording/RecordingTestParts.h"
#include "app/support/AccessibleApplication.h"
#include "kit/core/BuildInfo.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/Scene.h"
#include "plugins/camera/host/CameraClient.h"
#include "support/PipeWireGraph.h"
#include "support/TestSupport.h"
#include "tests/support/PrivateMounts.h"
#include "tests/tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::countIn;
using test::isGreen;
using test::isLight;

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

using namespace recordingtest;

// The install picture's arrow.
bool isArrowBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 140 && qGreen(p) > 130 && qGreen(p) < 200; }

// The X id of the shown top-level window of that exact title; empty when
// none shows (a closed dialog may keep its unmapped window a while).
std::string windowNamed(const std::string& title, std::chrono::seconds within) {
    std::string id;
    test::eventually(
        [&] {
            const auto ids = sh("xdotool search --onlyvisible --name " + quote("^" + title + "$") + " 2>/dev/null");
            id = ids.substr(0, ids.find('\n'));
            return !id.empty();
        },
        within);
    return id;
}

class MainWindow {
public:
    explicit MainWindow(std::string id) : id_(std::move(id)) {
        // Small enough that the band's growth stays on the test screen.
        sh("xdotool windowsize --sync " + id_ + " 1024 560 2>/dev/null");
    }
    const std::string& id() const { return id_; }
    QImage shot(const std::string& name) const {
        const auto image = test::windowShot(id_, artifacts() / (name + ".png"));
        return image ? *image : QImage();
    }
    // The band's record button, wherever the band has put it.
    bool clickRecord(const test::AccessibleApplication& widgets) const {
        sh("xdotool windowfocus --sync " + id_ + " 2>/dev/null");
        return widgets.click({"Record", "push button"});
    }
    // The running time beside the record button: the band shows its
    // label, and the screen shows digits there.
    static bool showsRecordTime(const test::AccessibleApplication& widgets, const std::string& name) {
        const auto label = widgets.find({"Record time", "label"});
        if (!label) return false;
        const auto screen = test::windowShot("root", artifacts() / (name + ".png"));
        return screen && countIn(*screen, label->box, isLight) > 20;
    }
    bool showsGreen(const std::string& name) const {
        const QImage image = shot(name);
        return !image.isNull() && countIn(image, image.rect(), isGreen) > 20000;
    }

private:
    std::string id_;
};

// The application with a microphone (so that Record asks nothing about
// sound) and an accessibility bus.
struct Running {
    Microphone microphone;
    test::AccessibleApplication widgets;
    std::unique_ptr<test::ToolProcess> process;
    std::unique_ptr<test::ToolProcess> phone;
    std::string id;

    // Starts it on `package` and waits for its main window, and with a
    // `phoneShot` also links the phone "PHONE-1" and waits for its picture
    // (the screenshot of that name). Empty when all shows; else what did not.
    std::string start(const test::ApplicationUnderTest& home, const fs::path& package,
                      const std::string& phoneShot = "") {
        if (!widgets.available()) return "no accessibility bus";
        process = home.start({package.string()}, widgets.environment());
        id = test::ApplicationUnderTest::waitForMainWindow();
        if (id.empty()) return "the main window did not show" + tail(*process);
        if (phoneShot.empty()) return "";
        const fs::path clip = home.makeGreenClip();
        if (clip.empty()) return "no clip for the phone";
        phone = home.startPhone(clip);
        const MainWindow window(id);
        if (!test::eventually([&] { return window.showsGreen(phoneShot); }, test::kHangDeadline))
            return "the phone's picture did not reach the preview" + tail(*process);
        return "";
    }
};

class RecordingEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    }

    // A home that has seen the phone "PHONE-1" and a new project whose one
    // scene shows it.
    fs::path phoneProject(const std::string& name) {
        home_.emplace(json{{"forceCapableGPU", true},
                           {"cameraHistory", {"PHONE-1"}},
                           {"shouldShowLibraryNotification", false},
                           {"lastLaunchedVersion", BuildInfo::version()}});
        const fs::path package = test::newProjectPackage(home_->dir / "packs", name);
        showThePhone(package);
        return package;
    }

    std::optional<test::ApplicationUnderTest> home_;
    Running running_;
};

TEST_F(RecordingEndToEndTest, ARecordingOnAReadOnlyDiskFailsWithItsCauseAndTheNextOneRecords) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    const fs::path package = phoneProject("recording");
    const test::ApplicationUnderTest& home = *home_;
    test::ScratchMount processing(home.dir / "data" / "co.sorven.library" / ".processing");
    ASSERT_EQ(processing.error(), "");

    ASSERT_EQ(running_.start(home, package, "readonly-1-live"), "");
    const test::AccessibleApplication& widgets = running_.widgets;
    auto& process = running_.process;
    const test::ToolProcess& app = *process;
    std::string& id = running_.id;
    const MainWindow window(id);

    // Record on a disk that refuses writes.
    ASSERT_TRUE(processing.setReadOnly(true));
    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Recording failed: Read-only file system")) << tail(app);
    const std::string dialog = windowNamed("Recording failed", test::kHangDeadline);
    ASSERT_FALSE(dialog.empty()) << "no dialog" << tail(app);
    // The band leaves its recording look: no running time beside the button.
    EXPECT_TRUE(widgets.waitUntilGone({"Record time", "label"})) << "the band still counts; see " << [&] {
        window.shot("readonly-2-after-failure");
        return artifacts() / "readonly-2-after-failure.png";
    }();
    const fs::path screenshot = artifacts() / "recording-failed.png";
    sh("import -window root " + quote(screenshot.string()) + " 2>/dev/null");
    EXPECT_TRUE(fs::exists(screenshot));
    EXPECT_EQ(linesWith(app, "Project not saved"), 0u) << "the project lies on a disk that takes writes";

    // Ok closes the dialog; with writes allowed again, Record records.
    sh("xdotool windowfocus --sync " + dialog + " key Return 2>/dev/null");
    EXPECT_TRUE(test::eventually([&] { return windowNamed("Recording failed", 1s).empty(); }, test::kHangDeadline));
    ASSERT_TRUE(processing.setReadOnly(false));
    // Each press once the application has answered the one before: a
    // press while the band still changes its look would be taken for the
    // wrong one.
    const std::size_t startedBefore = linesWith(app, "Toast: Recording started");
    const std::size_t endedBefore = linesWith(app, "Toast: Recording ended");
    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording started", startedBefore + 1))
        << "the second Record did not start" << tail(app);
    ASSERT_TRUE(test::eventually([&] { return MainWindow::showsRecordTime(widgets, "readonly-3-recording"); },
                                 test::kHangDeadline))
        << "no running time while recording; see " << (artifacts() / "readonly-3-recording.png") << tail(app);
    EXPECT_EQ(linesWith(app, "A recording is already running"), 0u) << tail(app);
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording ended", endedBefore + 1)) << "Record did not stop" << tail(app);
    EXPECT_TRUE(widgets.waitUntilGone({"Record time", "label"}))
        << "the band still shows its running time after the stop";

    // The project holds one closed clip, and the phone's movie.
    EXPECT_TRUE(test::eventually(
        [&] {
            try {
                const auto saved = json::parse(test::readFile(package / "proj.data"));
                const auto& clips = saved.at("clips");
                return clips.size() == 1 && clips[0].contains("endTime") && !clips[0]["endTime"].is_null();
            } catch (const std::exception&) {
                return false;
            }
        },
        test::kHangDeadline))
        << test::readFile(package / "proj.data") << tail(app);
    EXPECT_TRUE(test::eventually([&] { return fs::exists(package / "Media" / "cPHONE-1.mp4"); }, test::kHangDeadline))
        << tail(app);

    // SIGTERM while the next recording runs, with a question open (the
    // Library's Delete, which gives way as Cancel): the application quits as
    // Quit does, within its bound.
    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording started", startedBefore + 2)) << "Record did not start" << tail(app);
    const auto recordingShown = std::chrono::steady_clock::now();
    ASSERT_TRUE(widgets.click({"Library", "push button"})) << widgets.showingNames();
    ASSERT_TRUE(widgets.click({"More Actions", "push button"})) << widgets.showingNames();
    ASSERT_TRUE(widgets.click({"Delete", "menu item"})) << widgets.showingNames();
    ASSERT_FALSE(windowNamed("Are you sure you want to delete\\?", test::kHangDeadline).empty()) << "no dialog; see " <<
        [&] {
            const auto shot = artifacts() / "sigterm-no-dialog.png";
            sh("import -window root " + quote(shot.string()) + " 2>/dev/null");
            return shot;
        }() << tail(app);
    // The recording's length.
    std::this_thread::sleep_for(3s);
    const auto terminated = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(process->pid(), SIGTERM), 0);
    const auto status = process->waitForExit(test::kHangDeadline);
    ASSERT_TRUE(status) << "SIGTERM did not end the application" << tail(app);
    EXPECT_EQ(*status, 0) << tail(app);
    EXPECT_EQ(linesWith(app, "Quitting took longer than"), 0u) << tail(app);
    // The project was saved with the clip closed, and its movie holds what
    // was recorded up to the signal.
    json saved;
    ASSERT_NO_THROW(saved = json::parse(test::readFile(package / "proj.data")));
    ASSERT_EQ(saved.at("clips").size(), 2u) << saved.dump() << tail(app);
    EXPECT_FALSE(saved["clips"][1].value("endTime", json()).is_null()) << saved.dump();
    fs::path second;
    for (const auto& entry : fs::directory_iterator(package / "Media"))
        if (entry.path().extension() == ".mp4" && entry.path().filename() != "cPHONE-1.mp4") second = entry.path();
    ASSERT_FALSE(second.empty()) << "no movie of the second recording";
    const double recorded = std::chrono::duration<double>(terminated - recordingShown).count();
    const double length =
        std::atof(sh("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(second.string())).c_str());
    EXPECT_GE(length, recorded - 0.5) << second;

    // The next start lists the clip.
    process = home.start({package.string()}, widgets.environment());
    id = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(id.empty()) << "the next start showed no main window" << tail(*process);
    EXPECT_TRUE(widgets.waitUntilShowing({"Clip 2", "list item"}, test::kHangDeadline))
        << "the project does not list the clip recorded before the signal; showing:\n"
        << widgets.showingNames();

    // Export Clip, killed as soon as its movie is being written: nothing
    // has the movie's name, then or after the next start.
    const fs::path library = home.dir / "data" / "co.sorven.library";
    const fs::path exported = library / "recording_Clip.mp4";
    const auto partialMovie = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(library, error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".recording_Clip.mp4.") && name.ends_with(".partial") &&
                fs::file_size(entry.path(), error) > 0)
                return entry.path();
        }
        return fs::path();
    };
    sh("xdotool windowfocus --sync " + id + " 2>/dev/null");
    const auto cell = widgets.waitUntilShowing({"Clip 1", "list item"}, test::kHangDeadline);
    ASSERT_TRUE(cell) << "showing:\n" << widgets.showingNames();
    sh("xdotool mousemove " + std::to_string(cell->centre().x()) + " " + std::to_string(cell->centre().y()) +
       " click 3 2>/dev/null");
    ASSERT_TRUE(widgets.click({"Export Clip", "menu item"})) << "no Export Clip; showing:\n" << widgets.showingNames();
    fs::path partial;
    ASSERT_TRUE(test::eventually([&] { return !(partial = partialMovie()).empty(); }, test::kHangDeadline))
        << "the export wrote nothing" << tail(*process);
    ASSERT_EQ(::kill(process->pid(), SIGKILL), 0);
    ASSERT_TRUE(process->waitForExit(test::kHangDeadline));
    EXPECT_FALSE(fs::exists(exported)) << "a killed export left a movie under its name";
    process = home.start({package.string()}, widgets.environment());
    ASSERT_FALSE(test::ApplicationUnderTest::waitForMainWindow().empty()) << tail(*process);
    EXPECT_TRUE(test::eventually([&] { return !fs::exists(partial); }, test::kHangDeadline))
        << "the start left " << partial;
    EXPECT_FALSE(fs::exists(exported));
}

// The library's disk (a file system of the test's own) unmounted lazily
// while a phone records into a project on it: the user is told while the
// recording runs, the stop says where the movie was kept, that movie plays,
// and nothing at all is made on the bare mount point, by the stop or the
// project's saves, a minute on.
TEST_F(RecordingEndToEndTest, ALibraryDiskGoneDuringARecordingKeepsTheMovieElsewhereAndMakesNothingInItsPlace) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"cameraHistory", {"PHONE-1"}},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    const fs::path library = home.dir / "data" / "co.sorven.library";
    test::ScratchMount disk(library, "200m");
    if (disk.error().find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "mounting is refused here: " << disk.error();
    ASSERT_EQ(disk.error(), "");
    // The project lies in the library, on the disk, and shows the phone.
    const fs::path made = test::newProjectPackage(home.dir / "packs", "vanishing");
    const fs::path package = library / made.filename();
    fs::copy(made, package, fs::copy_options::recursive);
    showThePhone(package);
    const fs::path clip = home.makeGreenClip();
    ASSERT_FALSE(clip.empty());
    Microphone microphone;

    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    auto process = home.start({package.string()}, widgets.environment());
    const test::ToolProcess& app = *process;
    const std::string id = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(id.empty()) << "the main window did not show" << tail(app);
    const MainWindow window(id);
    auto phone = home.startPhone(clip);
    ASSERT_TRUE(test::eventually([&] { return window.showsGreen("vanish-1-live"); }, test::kHangDeadline))
        << "the phone's picture did not reach the preview" << tail(app);

    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording started")) << tail(app);
    // The movie is being written on the disk when the disk goes.
    const auto writing = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(library / ".processing", error))
            if (entry.path().extension() == ".mp4" && fs::file_size(entry.path(), error) > 100'000) return true;
        return false;
    };
    ASSERT_TRUE(test::eventually(writing, test::kHangDeadline)) << "nothing was written" << tail(app);
    ASSERT_EQ(::umount2(library.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    const auto detached = std::chrono::steady_clock::now();
    ASSERT_TRUE(fs::is_empty(library));

    // Told while it records, with the folder the movie will be kept in.
    const fs::path keptIn = home.dir / "data" / "sorven" / "Kept recordings";
    EXPECT_TRUE(logged(app, "Toast: The recording's folder is no longer there")) << tail(app);
    EXPECT_TRUE(logged(app, "at the stop it is kept in " + keptIn.string())) << tail(app);
    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();

    // The stop names the file the movie was kept as, where the user reads it.
    const auto dialog =
        widgets.waitUntilShowing({"Something went wrong while recording.", "label", 0, true}, test::kHangDeadline);
    sh("import -window root " + quote((artifacts() / "library-gone-recording.png").string()) + " 2>/dev/null");
    ASSERT_TRUE(dialog) << "the stop said nothing; showing:\n" << widgets.showingNames() << tail(app);
    const std::string said = widgets.showingNames();
    const std::string keptAs = "The movie is kept as ";
    const auto at = said.find(keptAs);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.find("The recording's folder is no longer there: its disk may have been removed."),
              std::string::npos)
        << said;
    const auto end = said.find(".mp4", at);
    ASSERT_NE(end, std::string::npos) << said;
    const fs::path movie = said.substr(at + keptAs.size(), end + 4 - at - keptAs.size());
    EXPECT_EQ(movie.parent_path(), keptIn);
    ASSERT_TRUE(fs::is_regular_file(movie)) << movie;
    EXPECT_EQ(
        sh("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " + quote(movie.string())),
        "hevc\n");
    const double length =
        std::atof(sh("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(movie.string())).c_str());
    EXPECT_GT(length, 0.5) << movie;
    // A later change is saved nowhere either. The failed saves' notices
    // come when they come on a busy machine: each is answered, and the
    // change made again, until a save of it is refused.
    const std::size_t refused = linesWith(app, "Error saving project to");
    EXPECT_TRUE(test::eventually(
        [&] {
            for (const std::string title : {"Recording failed", "Project not saved"}) {
                const std::string dialog = windowNamed(title, 1s);
                if (!dialog.empty()) sh("xdotool windowfocus --sync " + dialog + " key Return 2>/dev/null");
            }
            sh("xdotool windowfocus --sync " + id + " 2>/dev/null");
            return widgets.click({"New scene", "push button"}, 10s) &&
                   test::eventually([&] { return linesWith(app, "Error saving project to") > refused; }, 10s);
        },
        test::kHangDeadline))
        << tail(app);

    // A minute after the disk went, the bare mount point holds nothing.
    std::this_thread::sleep_until(detached + 60s);
    EXPECT_EQ(sh("find " + quote(library.string())), library.string() + "\n");
    EXPECT_FALSE(process->waitForExit(0s)) << "the application ended" << tail(app);
}

// A new project whose one scene has no camera yet, with a microphone:
// Record says there is nothing to record, and no recording starts (it would
// keep no clip).
// Then the project's disk goes away mid-session (its folder vanishes): a
// save says so and makes no folder in its place, and what the user did
// meanwhile is saved once the folder is back.
TEST_F(RecordingEndToEndTest, NothingToRecordIsSaidAtRecordAndAVanishedFolderIsNotSavedElsewhere) {
    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    const fs::path package = test::newProjectPackage(home.dir / "packs", "vanishing");
    const fs::path away = home.dir / "away.sorven";
    const auto savedScenes = [&] {
        try {
            return json::parse(test::readFile(package / "proj.data")).at("scenes").size();
        } catch (const std::exception&) {
            return std::size_t{0};
        }
    };
    // Beside the new project's scene without a camera, a screen whose
    // display does not exist: nothing to record either.
    {
        auto project = json::parse(std::ifstream(package / "proj.data"));
        auto screenScene = Scene::make("Missing display");
        screenScene->setBaseLayer(
            Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(999999))));
        project["scenes"].push_back(screenScene->toJson());
        std::ofstream(package / "proj.data") << project.dump();
    }
    const std::size_t scenes = savedScenes();
    ASSERT_GT(scenes, 1u);

    ASSERT_EQ(running_.start(home, package), "");
    const test::AccessibleApplication& widgets = running_.widgets;
    const test::ToolProcess& app = *running_.process;
    const std::string& id = running_.id;
    const MainWindow window(id);
    // The project given on the command line opens after the window shows.
    ASSERT_TRUE(logged(app, "Loaded timeline from: " + package.string())) << tail(app);

    // Record with nothing to record: told so at once, and nothing starts.
    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    std::string nothing;
    test::eventually(
        [&] {
            nothing = windowNamed("Nothing to record", 1s);
            return !nothing.empty() || linesWith(app, "Toast: Recording started") > 0;
        },
        test::kHangDeadline);
    sh("import -window root " + quote((artifacts() / "nothing-to-record.png").string()) + " 2>/dev/null");
    ASSERT_FALSE(nothing.empty()) << "Record said nothing about a project with nothing to record" << tail(app);
    EXPECT_EQ(linesWith(app, "Toast: Recording started"), 0u) << tail(app);
    EXPECT_FALSE(widgets.find({"Record time", "label"})) << "the band counts a recording";
    sh("xdotool windowfocus --sync " + nothing + " key Return 2>/dev/null");
    EXPECT_TRUE(test::eventually([&] { return windowNamed("Nothing to record", 1s).empty(); }, test::kHangDeadline));

    // Gone, not moved: a moved folder is followed to where it went.
    fs::copy(package, away, fs::copy_options::recursive);
    fs::remove_all(package);
    sh("xdotool windowfocus --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(widgets.click({"New scene", "push button"})) << "no new-scene tile; showing:\n"
                                                             << widgets.showingNames();
    const std::string dialog = windowNamed("Project not saved", test::kHangDeadline);
    ASSERT_FALSE(dialog.empty()) << "no word of the failed save" << tail(app);
    sh("import -window root " + quote((artifacts() / "project-folder-gone.png").string()) + " 2>/dev/null");
    EXPECT_TRUE(logged(app, "is no longer there")) << tail(app);
    EXPECT_FALSE(fs::exists(package)) << "the save made the vanished folder again";

    // The folder is back: the next change saves everything, the scene
    // added while it was away included.
    sh("xdotool windowfocus --sync " + dialog + " key Return 2>/dev/null");
    EXPECT_TRUE(test::eventually([&] { return windowNamed("Project not saved", 1s).empty(); }, test::kHangDeadline));
    fs::copy(away, package, fs::copy_options::recursive);
    sh("xdotool windowfocus --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(widgets.click({"New scene", "push button"})) << "no new-scene tile; showing:\n"
                                                             << widgets.showingNames();
    EXPECT_TRUE(test::eventually([&] { return savedScenes() == scenes + 2; }, test::kHangDeadline))
        << "saved " << savedScenes() << " scenes, not " << scenes + 2 << tail(app);
}

// A microphone that plays a 440 Hz tone, the user's pick: a loopback whose
// source side is the microphone, fed by a player, so it has no clock of
// its own.
class ToneMicrophone {
public:
    static constexpr const char* name = "sorven-test-tone-microphone";

    explicit ToneMicrophone(const fs::path& tone)
        : loopback_("/usr/bin/pw-loopback",
                    {"-m", "[MONO]",
                     std::string("--capture-props=media.class=Audio/Sink node.name=") + feed +
                         " priority.session=-2000 session.suspend-timeout-seconds=0",
                     std::string("--playback-props=media.class=Audio/Source node.name=") + name +
                         " node.description=\"Tone Microphone\" "
                         "session.suspend-timeout-seconds=0"}),
          player_(tone, feed) {}

    bool fed(const test::AudioGraph& graph) { return player_.feeds(graph); }

private:
    static constexpr const char* feed = "sorven-test-tone-feed";
    test::ToolProcess loopback_;
    test::TonePlayer player_;
};

// The product's main use: a program reads the virtual camera while the
// application records. With no sound card, PipeWire hangs an audio graph
// without a driver of its own (the picked microphone and the application's
// capture stream) under a running driver, and the camera's cycles at its
// picture rate: half of a clip was silence, and its tone off pitch. The
// virtual microphone's nodes drive their graphs from their own clock, and
// the microphone with them. Once with no other driver running (the test
// PipeWire's dummy driver has nothing to drive), once beside a sound card
// with a clock of its own that a player keeps running.
class ToneBesideTheCamera : public RecordingEndToEndTest, public testing::WithParamInterface<bool> {};

TEST_P(ToneBesideTheCamera, AClipRecordedWhileAProgramReadsTheVirtualCameraHasTheToneAtItsPitch) {
    const fs::path package = phoneProject("tone");
    const test::ApplicationUnderTest& home = *home_;
    {
        const auto settings = home.dir / "config" / "sorven" / "settings.json";
        auto stored = json::parse(test::readFile(settings));
        stored["values"]["selectedAudioDevice"] = {{"uniqueID", ToneMicrophone::name}, {"name", "Tone Microphone"}};
        stored["kinds"]["selectedAudioDevice"] = "json";
        test::writeFile(settings, stored.dump());
    }
    const fs::path tone = home.dir / "tone.wav";
    sh("sox -n -r 48000 -c 1 -b 16 " + quote(tone.string()) + " synth 600 sine 440 vol 0.5");
    ToneMicrophone microphone(tone);
    std::unique_ptr<test::StandInDevice> card;
    std::unique_ptr<test::TonePlayer> cardPlayer;
    if (GetParam()) {
        card = std::make_unique<test::StandInDevice>("sorven-test-clocked-card",
                                                     "factory.name=support.null-audio-sink media.class=Audio/Sink "
                                                     "audio.position=[MONO] node.driver=true priority.driver=1000 "
                                                     "priority.session=-2000");
        cardPlayer = std::make_unique<test::TonePlayer>(tone, card->name);
        ASSERT_TRUE(test::eventually([&] { return cardPlayer->feeds(test::AudioGraph::now()); }, test::kHangDeadline))
            << test::AudioGraph::now().describe();
    }
    const auto host = [](const char* name) {
        return std::make_unique<test::ToolProcess>((test::binaryDirectory() / name).string(),
                                                   std::vector<std::string>{});
    };
    const auto audioHost = host("sorven-audio-host");
    const auto cameraHost = host("sorven-camera-host");
    ASSERT_TRUE(audioHost->waitForEvent("ready", test::kHangDeadline));
    ASSERT_TRUE(cameraHost->waitForEvent("ready", test::kHangDeadline));
    // A camera client that stays far longer than the test.
    test::ToolProcess cameraClient("/usr/bin/env", camera::test::client(1'000'000));
    ASSERT_TRUE(
        cameraHost->waitFor([](const json& e) { return e.value("state", "") == "streaming"; }, test::kHangDeadline));

    ASSERT_EQ(running_.start(home, package, "tone-live"), "");
    const test::AccessibleApplication& widgets = running_.widgets;
    const test::ToolProcess& app = *running_.process;
    const MainWindow window(running_.id);

    // The tone reaches the application: the player feeds the microphone,
    // which feeds the application's capture stream.
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto graph = test::AudioGraph::now();
            return graph.feedsProcess(ToneMicrophone::name, app.pid()) && microphone.fed(graph);
        },
        test::kHangDeadline))
        << test::AudioGraph::now().describe() << tail(app);

    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording started")) << tail(app);
    // The recording's length.
    std::this_thread::sleep_for(6s);
    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording ended")) << "Record did not stop" << tail(app);
    const fs::path movie = package / "Media" / "cPHONE-1.mp4";
    ASSERT_TRUE(test::eventually(
        [&] {
            try {
                const auto clips = json::parse(test::readFile(package / "proj.data")).at("clips");
                return clips.size() == 1 && !clips[0].value("endTime", json()).is_null() && fs::exists(movie);
            } catch (const std::exception&) {
                return false;
            }
        },
        test::kHangDeadline))
        << tail(app);
    EXPECT_TRUE(cameraClient.running() && !cameraClient.waitForExit(0s)) << "the camera client stopped reading";

    // Four seconds from the movie's middle.
    const auto sound = artifacts() / "tone-clip.f32";
    sh("ffmpeg -v error -y -i " + quote(movie.string()) + " -vn -ac 1 -ar 48000 -f f32le " + quote(sound.string()));
    std::vector<float> samples(4 * 48000);
    std::ifstream in(sound, std::ios::binary);
    in.seekg(48000 * sizeof(float));
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(samples.data()), samples.size() * sizeof(float)))
        << "the movie holds less than 5 s of sound";
    // 10-ms stretches without the tone; a busy machine may drop the odd one.
    std::size_t silent = 0;
    for (std::size_t at = 0; at < samples.size(); at += 480)
        silent += std::all_of(samples.begin() + at, samples.begin() + at + 480,
                              [](float sample) { return std::abs(sample) < 0.02f; });
    EXPECT_LT(silent, 400 / 20) << silent << " of 400 stretches of 10 ms are silent";
    // The tone's frequency: the top of the spectrum between 420 and 460 Hz
    // (Goertzel's recurrence, in 0.1 Hz steps).
    const auto power = [&](double hz) {
        const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / 48000);
        double previous = 0, beforeThat = 0;
        for (const float sample : samples) {
            const double current = sample + coefficient * previous - beforeThat;
            beforeThat = previous;
            previous = current;
        }
        return previous * previous + beforeThat * beforeThat - coefficient * previous * beforeThat;
    };
    double peak = 0, peakPower = -1;
    for (double hz = 420.0; hz <= 460.0; hz += 0.1)
        if (const double p = power(hz); p > peakPower) peakPower = p, peak = hz;
    EXPECT_NEAR(peak, 440.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ToneBesideTheCamera, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BesideAClockedCard" : "NoOtherDriverRunning"; });

TEST_F(RecordingEndToEndTest, AFirstStartShowsTheInstallPictureAndANewProjectTakesTheLinkedPhone) {
    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    const fs::path clip = home.makeGreenClip();
    ASSERT_FALSE(clip.empty());
    auto process = home.start();
    const test::ToolProcess& app = *process;
    const std::string id = test::ApplicationUnderTest::waitForMainWindow();
    ASSERT_FALSE(id.empty()) << "the main window did not show" << tail(app);
    const MainWindow window(id);

    // No phone, no camera: the program shows the install picture, not black.
    QImage first;
    EXPECT_TRUE(test::eventually(
        [&] {
            first = window.shot("recording-first-start");
            return !first.isNull() && countIn(first, first.rect(), isArrowBlue) > 300;
        },
        test::kHangDeadline))
        << "no install picture; see " << (artifacts() / "recording-first-start.png") << tail(app);

    // A phone links; File › New Project starts from it.
    auto phone = home.startPhone(clip);
    // The application talks to a phone once it has registered it.
    ASSERT_TRUE(phone->waitFor([](const json& e) { return e.value("event", "") == "received"; }, test::kHangDeadline))
        << "the phone did not link" << tail(app);
    const fs::path library = home.dir / "data" / "co.sorven.library";
    const auto projects = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(library))
            if (entry.path().extension() == ".sorven") found.push_back(entry.path());
        return found;
    };
    const std::size_t before = projects().size();
    sh("xdotool windowfocus --sync " + id + " key ctrl+n 2>/dev/null");
    EXPECT_TRUE(test::eventually(
        [&] {
            const auto all = projects();
            if (all.size() <= before) return false;
            for (const auto& package : all) {
                try {
                    const auto saved = json::parse(test::readFile(package / "proj.data"));
                    const auto& scenes = saved.at("scenes");
                    if (scenes.size() == 1 && scenes[0].value("title", "") == "Phone Simulator") return true;
                } catch (const std::exception&) {
                }
            }
            return false;
        },
        test::kHangDeadline))
        << "no new project with the phone's scene" << tail(app);
    EXPECT_TRUE(test::eventually([&] { return window.showsGreen("recording-new-project-phone"); }, test::kHangDeadline))
        << "the new project does not show the phone; see " << (artifacts() / "recording-new-project-phone.png")
        << tail(app);
}

// A minute recorded from the phone reads back without a word about its
// times: pictures reach the recorder at the times they were decoded, and a
// reader that puts them on the movie's frame rate must never find two on one
// frame (ffmpeg says "non monotonically increasing dts" then).
TEST_F(RecordingEndToEndTest, AMinuteRecordedFromThePhoneReadsBackWithoutATimestampWarning) {
    const fs::path package = phoneProject("minute");
    ASSERT_EQ(running_.start(*home_, package, "minute-1-live"), "");
    const test::AccessibleApplication& widgets = running_.widgets;
    const test::ToolProcess& app = *running_.process;
    const MainWindow window(running_.id);

    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording started")) << tail(app);
    // The recording's length.
    std::this_thread::sleep_for(60s);
    ASSERT_TRUE(window.clickRecord(widgets)) << "no Record button showed; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(logged(app, "Toast: Recording ended")) << "Record did not stop" << tail(app);

    const fs::path movie = package / "Media" / "cPHONE-1.mp4";
    ASSERT_TRUE(test::eventually([&] { return fs::exists(movie); }, test::kHangDeadline)) << tail(app);
    const double length =
        std::atof(sh("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(movie.string())).c_str());
    EXPECT_GE(length, 59.0) << movie;
    const std::string said = sh("ffmpeg -nostdin -v warning -i " + quote(movie.string()) + " -f null - 2>&1");
    for (const char* word : {"dts", "pts", "timestamp", "monoton"})
        EXPECT_EQ(said.find(word), std::string::npos) << "reading " << movie << " said:\n" << said;
}

}  // namespace
}  // namespace sorven
