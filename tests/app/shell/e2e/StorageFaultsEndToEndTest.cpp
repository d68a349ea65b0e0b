// The real `sorven` where its files fail it, in a mount table of the test's
// own: a recording replaced by a named pipe is named, never waited for,
// when the project opens and when it is exported; an export into a library
// whose disk went away fails with the words a save uses and writes nothing
// into the bare mount point; a file or a looping link in the library's
// place and a full disk are each said for what they are; and quitting
// while a worker is stuck (an export waiting for a lock another process
// never gives back) still ends the process, after it gave up the sockets
// the next start needs, which then serves the virtual camera. A start that
// finds the camera socket's path taken, by a file or by a program that is
// not Sorven, says so on screen, and one whose settings folder refuses
// writes says that once. A project's save names a file or a looping link in
// the library's place as well.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "app/support/XWindowSession.h"
#include "kit/core/BuildInfo.h"
#include "kit/platform/FileDescriptor.h"
#include "support/PrivateMounts.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::shellQuoted;

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

std::string run(const std::string& command) { return test::shellOutput(command); }

fs::path artifacts() {
    fs::path path = SORVEN_MENUS_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

void screenshot(const std::string& name) {
    run("import -window root " + shellQuoted((artifacts() / name).string()) + " 2>/dev/null");
}

bool saidNow(const test::ToolProcess& app, const std::string& text) {
    for (const auto& line : app.errorLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::size_t linesWith(const test::ToolProcess& app, const std::string& text) {
    const auto lines = app.errorLines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const auto& line) { return line.find(text) != std::string::npos; }));
}

// The toasts the application showed, each as its lines: the main view logs
// each toast's title as it shows it, a title of several lines going on in
// lines of their own, indented. A toast stays 4 s, which a look through the
// accessibility bus can miss on a busy machine; the log keeps it.
std::vector<std::vector<std::string>> toastsShown(const test::ToolProcess& app) {
    std::vector<std::vector<std::string>> toasts;
    bool inToast = false;
    for (const auto& line : app.errorLines()) {
        if (const auto at = line.find("Toast: "); at != std::string::npos) {
            toasts.push_back({line.substr(at + 7)});
            inToast = true;
        } else if (inToast && line.starts_with("    ")) {
            toasts.back().push_back(line.substr(4));
        } else {
            inToast = false;
        }
    }
    return toasts;
}

// Until a line of the application's standard error holds `text`.
bool said(const test::ToolProcess& app, const std::string& text) {
    return test::eventually([&] { return saidNow(app, text); }, test::kHangDeadline);
}

// Ctrl+Q, given again until the application ends (a window that just took
// the focus back may not have it yet): its exit status; nothing when it
// never ended.
std::optional<int> quitByKey(test::ToolProcess& app, const std::string& window) {
    std::optional<int> status;
    test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + window + " key ctrl+q 2>/dev/null");
            return (status = app.waitForExit(5s)).has_value();
        },
        test::kHangDeadline);
    return status;
}

// Writes until the disk takes no more.
void fillUp(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 16, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
}

// Whether a process accepts connections on the Unix socket at `path`.
bool listenedOn(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return socket && ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A socket listening at `path` that takes connections into its queue and
// never answers.
std::unique_ptr<FileDescriptor> listeningOn(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    auto socket = std::make_unique<FileDescriptor>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::bind(socket->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(::listen(socket->get(), 16), 0);
    return socket;
}

// Something that is no folder, put where the library lies, and the words
// the user is told about it.
struct Occupant {
    const char* name;
    std::function<void()> make;
    std::string words;
};
std::vector<Occupant> libraryOccupants(const fs::path& library) {
    return {
        {"a file", [library] { std::ofstream(library) << "not a folder"; },
         "The library location is a file, not a folder."},
        {"a looping link", [library] { fs::create_symlink(library.filename(), library); },
         "The library location is a symbolic link that loops."},
    };
}

// The library's disk: a small file system of its own, mounted where the
// library is while attached; detached, the library's folder is the bare
// mount point on the disk underneath.
class LibraryDisk {
public:
    LibraryDisk(const fs::path& disk, fs::path library) : disk_(disk, "64m"), library_(std::move(library)) {
        fs::create_directories(library_);
    }
    ~LibraryDisk() {
        if (attached_) ::umount2(library_.c_str(), MNT_DETACH);
    }
    const std::string& error() const { return disk_.error(); }
    bool attach(const fs::path& disk) {
        return attached_ = ::mount(disk.c_str(), library_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    bool detach() { return !(attached_ = ::umount2(library_.c_str(), MNT_DETACH) != 0); }

private:
    test::ScratchMount disk_;
    fs::path library_;
    bool attached_ = false;
};

class StorageFaultsEndToEndTest : public testing::Test {
protected:
    void SetUp() override { SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11"); }

    // A project of two recordings, each a clip or two, as the recording
    // tool makes them in the run's own home.
    fs::path projectWithTwoRecordings(const std::string& name) const {
        const fs::path package = test::newProjectPackage(home.dir / "packs", name);
        std::string command = "env";
        for (const auto& [variable, value] : home.environment()) command += " " + variable + "=" + shellQuoted(value);
        command += " " + shellQuoted((test::binaryDirectory() / "sorven-timeline").string()) + " record --package " +
                   shellQuoted(package.string()) + " --seconds 2 --source phone-1 >/dev/null 2>&1";
        for (int i = 0; i < 2; ++i) {
            // On a busy machine the recorder drops pictures, and says so with status 3.
            const int recorded = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(recorded) && (WEXITSTATUS(recorded) == 0 || WEXITSTATUS(recorded) == 3));
        }
        return package;
    }

    // The main window of the project `name`, once it shows.
    static std::string mainWindow(const std::string& name) {
        std::string window;
        test::eventually(
            [&] {
                const auto ids = run("xdotool search --onlyvisible --name " +
                                     shellQuoted("^(Sorven — )?" + name + "( — Sorven)?$") + " 2>/dev/null");
                window = ids.substr(0, ids.find('\n'));
                return !window.empty();
            },
            test::kHangDeadline);
        return window;
    }

    // Timeline › Export Timeline… by its key, given again until the
    // export's progress or one of `outcomes` shows (a window that just took
    // the focus back may not have it yet): the outcome's index, or
    // `outcomes.size()` for the progress.
    std::optional<std::size_t> startExport(const std::string& window,
                                           const std::vector<test::Accessible>& outcomes) const {
        std::optional<std::size_t> shown;
        const auto look = [&] {
            for (std::size_t i = 0; i < outcomes.size(); ++i)
                if (widgets.find(outcomes[i])) return (shown = i).has_value();
            if (widgets.find(progress)) return (shown = outcomes.size()).has_value();
            return false;
        };
        test::eventually(
            [&] {
                run("xdotool windowfocus --sync " + window + " key ctrl+e 2>/dev/null");
                return test::eventually(look, 10s);
            },
            test::kHangDeadline);
        return shown;
    }

    const test::Accessible progress{"Move to background", "push button"};
    test::ApplicationUnderTest home{nlohmann::json{{"forceCapableGPU", true},
                                                   {"lastLaunchedVersion", BuildInfo::version()},
                                                   {"shouldShowLibraryNotification", false}}};
    test::AccessibleApplication widgets;
};

TEST_F(StorageFaultsEndToEndTest, APipedRecordingAGoneLibraryAndAStuckWorkerFailByNameAndQuitStillEnds) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    const fs::path package = projectWithTwoRecordings("Faults");
    std::vector<fs::path> recordings;
    for (const auto& entry : fs::directory_iterator(package / "Media"))
        if (entry.path().extension() == ".mp4") recordings.push_back(entry.path());
    ASSERT_EQ(recordings.size(), 2u);
    std::sort(recordings.begin(), recordings.end());
    // One recording is now a named pipe nobody ever writes into.
    const fs::path pipe = recordings.front();
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string pipeWords = pipe.filename().string() + "): a named pipe, not a regular file";

    const fs::path library = home.dir / "data" / "co.sorven.library";
    const fs::path disk = home.dir / "disk";
    LibraryDisk libraryDisk(disk, library);
    ASSERT_EQ(libraryDisk.error(), "");
    ASSERT_TRUE(libraryDisk.attach(disk));

    auto app = home.start({package.string()}, widgets.environment());
    std::string window = mainWindow("Faults");
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    // Opening the project: the thumbnails skip the pipe and say which file.
    EXPECT_TRUE(said(*app, "No thumbnails from " + pipe.string() + ": a named pipe, not a regular file"));

    // Exporting leaves out the clips of the pipe and names it.
    const test::Accessible ok{"Ok", "push button"};
    const test::Accessible incomplete{"The exported video is incomplete", "label", 0, true};
    ASSERT_TRUE(startExport(window, {incomplete})) << "no export started; showing:\n" << widgets.showingNames();
    // Short clips, but on a busy machine an export takes a while.
    const auto message = widgets.waitUntilShowing(incomplete, 10min);
    screenshot("piped-recording-export.png");
    ASSERT_TRUE(message) << "the export did not end; see piped-recording-export.png; showing:\n"
                         << widgets.showingNames();
    // The message is the label's name on the bus.
    const std::string shown = widgets.showingNames();
    EXPECT_NE(shown.find("label: The exported video is incomplete"), std::string::npos) << shown;
    EXPECT_NE(shown.find(pipeWords), std::string::npos) << shown;
    ASSERT_TRUE(widgets.click(ok));

    // The library's disk goes away: the export fails, says why in the words
    // a save uses, and makes nothing on the disk underneath.
    ASSERT_TRUE(libraryDisk.detach());
    ASSERT_TRUE(fs::is_empty(library));
    const test::Accessible refused{
        "The movie could not be written. The library folder is no longer there: its disk may have been removed.",
        "label"};
    const auto outcome = startExport(window, {refused});
    screenshot("library-gone-export.png");
    ASSERT_EQ(outcome, 0u) << "the export did not fail at once; see library-gone-export.png; showing:\n"
                           << widgets.showingNames();
    EXPECT_TRUE(fs::is_empty(library)) << "the export wrote into the bare mount point";
    ASSERT_TRUE(widgets.click(ok));

    // Something that is no folder in the library's place is said for what
    // it is, not taken for a disk that went away.
    for (const auto& occupant : libraryOccupants(library)) {
        SCOPED_TRACE(occupant.name);
        fs::remove(library);
        occupant.make();
        const test::Accessible said{"The movie could not be written. " + occupant.words, "label"};
        EXPECT_EQ(startExport(window, {said}), 0u) << "showing:\n" << widgets.showingNames();
        EXPECT_TRUE(widgets.click(ok));
    }
    fs::remove(library);
    fs::create_directories(library);

    // A full disk: the export fails with the system's reason.
    ASSERT_TRUE(libraryDisk.attach(disk));
    fillUp(library / "filler");
    const test::Accessible full{"The movie could not be written. No space left on device.", "label"};
    const auto filled = startExport(window, {full});
    screenshot("full-disk-export.png");
    ASSERT_EQ(filled, 0u) << "see full-disk-export.png; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(widgets.click(ok));
    fs::remove(library / "filler");
    ASSERT_TRUE(libraryDisk.detach());

    // The disk is back, and another process holds the export's lock for
    // good: the export waits, moved to the background, and Quit asks and
    // goes. The process ends all the same, its sockets given up first.
    ASSERT_TRUE(libraryDisk.attach(disk));
    const FileDescriptor lock(
        ::open((library / ".processing" / ".exports.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(lock && ::flock(lock.get(), LOCK_EX) == 0);
    ASSERT_EQ(startExport(window, {}), 0u) << "no export started; showing:\n" << widgets.showingNames();
    ASSERT_TRUE(widgets.click(progress));
    const std::string question = "^An export is running\\. Quit and lose it\\?$";
    ASSERT_TRUE(test::eventually(
        [&] {
            run("xdotool windowfocus --sync " + window + " key ctrl+q 2>/dev/null");
            return test::waitForVisibleWindow(question, 10s).has_value();
        },
        test::kHangDeadline))
        << "Ctrl+Q during the export asked nothing";
    ASSERT_TRUE(widgets.click({"Quit", "push button"}));
    const auto ended = app->waitForExit(test::kHangDeadline);
    ASSERT_TRUE(ended) << "Quit did not end the application with a worker stuck";
    EXPECT_EQ(*ended, 0);
    EXPECT_TRUE(saidNow(*app, "Quitting took longer than"));
    const fs::path sockets = home.dir / "runtime" / "sorven";
    EXPECT_FALSE(fs::exists(sockets / "co.sorven.socket")) << "the camera socket was left behind";
    EXPECT_FALSE(fs::exists(sockets / "instance")) << "the single-instance socket was left behind";

    // The next start is the one instance and serves camera clients.
    app = home.start({}, widgets.environment());
    window = mainWindow("Faults");
    ASSERT_FALSE(window.empty()) << "the next start showed no main window";
    EXPECT_TRUE(test::eventually([&] { return listenedOn(sockets / "co.sorven.socket"); }, test::kHangDeadline));
    EXPECT_FALSE(saidNow(*app, "Could not listen for camera clients"));
    // With nothing stuck, quitting ends at once. What the start still does
    // once its window shows is not stuck either, but a quit waits for it:
    // the virtual camera's encoder warming up, which beside busy cores
    // outlasts the quit's bound by itself.
    EXPECT_TRUE(said(*app, "The virtual camera's encoder has finished opening"));
    auto status = quitByKey(*app, window);
    ASSERT_TRUE(status) << "Ctrl+Q did not end the next start";
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(saidNow(*app, "Quitting took longer than"));

    // Where the camera socket goes, a file, or a program that is not
    // Sorven listening (it takes connections and says nothing, as
    // `socat UNIX-LISTEN:…` would): the virtual camera is off, and the user
    // is told what holds its path, as for the microphone.
    const fs::path cameraSocket = sockets / "co.sorven.socket";
    struct Holder {
        const char* name;
        std::function<std::unique_ptr<FileDescriptor>()> take;
        std::string words;
        const char* picture;
    };
    const Holder holders[] = {
        {"a file",
         [&] {
             std::ofstream(cameraSocket) << "not a socket";
             return std::unique_ptr<FileDescriptor>();
         },
         "something else is at its socket's path ", "camera-socket-taken.png"},
        {"another program's listener", [&] { return listeningOn(cameraSocket); },
         "another program, not Sorven, listens at its socket's path ", "camera-socket-listened-on.png"},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.name);
        fs::remove(cameraSocket);
        const auto held = holder.take();
        app = home.start({}, widgets.environment());
        window = mainWindow("Faults");
        ASSERT_FALSE(window.empty()) << "the start showed no main window";
        // The cause is a line of the toast, whatever else it says (that no
        // virtual microphone is there, when no audio host runs).
        const std::string cameraOff = "The virtual camera is off: " + holder.words + cameraSocket.string() + ".";
        const auto told = [&] {
            for (const auto& toast : toastsShown(*app))
                if (std::find(toast.begin(), toast.end(), cameraOff) != toast.end()) return true;
            return false;
        };
        EXPECT_TRUE(test::eventually(told, test::kHangDeadline)) << "no toast said: " << cameraOff;
        EXPECT_FALSE(saidNow(*app, "another Sorven"));
        screenshot(holder.picture);
        status = quitByKey(*app, window);
        ASSERT_TRUE(status) << "Ctrl+Q did not end the start";
        EXPECT_TRUE(fs::exists(fs::symlink_status(cameraSocket))) << "what held the camera socket's path was taken";
    }
}

// A file or a looping link where the library lies, met by a project's
// save (New Project puts the new project into the library): the window
// names what is there, never a disk that went away.
TEST_F(StorageFaultsEndToEndTest, AFileOrALoopingLinkAsTheLibraryIsNamedWhenAProjectIsSaved) {
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    const fs::path package = test::newProjectPackage(home.dir / "packs", "Occupied");
    const fs::path library = home.dir / "data" / "co.sorven.library";
    for (const auto& occupant : libraryOccupants(library)) {
        SCOPED_TRACE(occupant.name);
        fs::remove_all(library);
        occupant.make();
        auto app = home.start({package.string()}, widgets.environment());
        const std::string window = mainWindow("Occupied");
        ASSERT_FALSE(window.empty()) << "the main window did not show";
        std::string shown;
        const bool named = test::eventually(
            [&] {
                run("xdotool windowfocus --sync " + window + " key ctrl+n 2>/dev/null");
                return test::eventually(
                    [&] {
                        shown = widgets.showingNames();
                        return shown.find("Your latest changes could not be saved.\n" + occupant.words) !=
                               std::string::npos;
                    },
                    10s);
            },
            test::kHangDeadline);
        screenshot(std::string("library-occupied-save-") + (occupant.name + 2) + ".png");
        EXPECT_TRUE(named) << "showing:\n" << shown;
        EXPECT_EQ(shown.find("no longer there"), std::string::npos) << shown;
        EXPECT_TRUE(said(*app, "Project not saved: " + occupant.words));
    }
}

// A named pipe nobody writes put where the settings file belongs held every
// start for ever (and a second start with it), and a socket there was
// overwritten: the application now starts with empty settings, keeps
// either aside as it is and names it in its log.
TEST_F(StorageFaultsEndToEndTest, APipeOrASocketAsTheSettingsFileIsSetAsideAndTheApplicationStarts) {
    const struct {
        const char* kind;
        std::function<void(const fs::path&)> make;
        fs::file_type type;
    } cases[] = {
        {"a named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a socket",
         [](const fs::path& path) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(path.string().size(), sizeof address.sun_path);
             std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
             const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
             ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         },
         fs::file_type::socket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A home of its own: each start is a first one.
        const test::ApplicationUnderTest local{nlohmann::json::object()};
        const fs::path config = local.dir / "config" / "sorven";
        const fs::path settings = config / "settings.json";
        fs::remove(settings);
        c.make(settings);
        // Empty settings are a first start: the sign-in window opens by itself,
        // and its page may only be asked of this machine.
        std::ofstream(config / "environment.json") << nlohmann::json{
            {"HostedLogEndpoint", ""},
            {"UpdateFeedURL", ""},
            {"SorvenApiEndpoint", "http://127.0.0.1:9"},
            {"SorvenAccountsEndpoint", "http://127.0.0.1:9/accounts"},
            {"BonjourTCPServiceType",
             test::uniqueServiceType()}}.dump();
        const fs::path package = test::newProjectPackage(local.dir / "packs", "Odd Settings");
        auto environment = widgets.environment();
        // As root the web engine starts only without its sandbox; no GPU here.
        environment.emplace_back("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");

        const auto started = std::chrono::steady_clock::now();
        auto app = local.start({package.string()}, environment);
        EXPECT_TRUE(said(*app, "The settings file " + settings.string() + " is " + c.kind +
                                   ", not a regular file; kept it as " + settings.string() + ".corrupt-"));
        const std::string window = mainWindow("Odd Settings");
        ASSERT_FALSE(window.empty()) << "the main window did not show";
        std::cout
            << "The main window showed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms after the start" << std::endl;
        screenshot(std::string("odd-settings-start-") + (c.type == fs::file_type::fifo ? "pipe" : "socket") + ".png");

        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(config))
            if (entry.path().filename().string().starts_with("settings.json.corrupt-")) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside.front()).type(), c.type);
        EXPECT_FALSE(app->waitForExit(std::chrono::seconds(0))) << "the application ended";
    }
}

// Settings on a disk that refuses writes: the user is told once, over the
// window, which folder it is; later changes (the camera grid, by its key)
// fail alike without another word or log line, and the application goes on
// until it is quit.
TEST_F(StorageFaultsEndToEndTest, AReadOnlySettingsFolderIsToldOnceAndTheApplicationGoesOn) {
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    const fs::path config = home.dir / "config" / "sorven";
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::directory_iterator(config)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path()].assign(std::istreambuf_iterator<char>(in), {});
    }
    test::ScratchMount disk(config, "1m");
    ASSERT_EQ(disk.error(), "");
    for (const auto& [path, text] : files) std::ofstream(path, std::ios::binary) << text;
    ASSERT_TRUE(disk.setReadOnly(true));
    const fs::path package = test::newProjectPackage(home.dir / "packs", "Fixed Settings");

    auto app = home.start({package.string()}, widgets.environment());
    const std::string window = mainWindow("Fixed Settings");
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    const test::Accessible told{
        "The folder " + config.string() + " is read-only. Changes to settings last until Sorven quits.", "label"};
    const auto message = widgets.waitUntilShowing(told, test::kHangDeadline);
    screenshot("read-only-settings.png");
    ASSERT_TRUE(message) << "see read-only-settings.png; showing:\n" << widgets.showingNames();
    EXPECT_EQ(message->count, 1);
    ASSERT_TRUE(widgets.click({"Ok", "push button"}));
    ASSERT_TRUE(widgets.waitUntilGone(told));

    // Each toggle is written (and fails) before its notice shows. Keys act
    // once a view of the window has the focus, some time after the window
    // got it: the key is given again until the notice comes.
    const std::string failed = "Could not write the settings file " + (config / "settings.json").string();
    for (std::size_t toggles = 1; toggles <= 3; ++toggles) {
        EXPECT_TRUE(test::eventually(
            [&] {
                run("xdotool windowfocus --sync " + window + " key ctrl+g 2>/dev/null");
                return test::eventually([&] { return linesWith(*app, "Toast: Guides o") >= toggles; }, 10s);
            },
            test::kHangDeadline))
            << "Ctrl+G showed no notice";
    }
    EXPECT_FALSE(widgets.find(told)) << "told again";
    EXPECT_FALSE(app->waitForExit(0s)) << "the application ended";

    const auto status = quitByKey(*app, window);
    ASSERT_TRUE(status) << "Ctrl+Q did not end the application";
    EXPECT_EQ(*status, 0);
    // Everything it said is in: the failure was logged once, with its reason.
    EXPECT_EQ(linesWith(*app, failed), 1u);
    EXPECT_TRUE(saidNow(*app, "): Read-only file system; the settings hold until the application quits"));
}

}  // namespace
}  // namespace sorven
