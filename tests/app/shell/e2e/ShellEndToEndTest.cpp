// The application as a user runs it, under the test X server with the test
// run's PipeWire, Avahi on loopback and keyring: on a first start, a phone's
// green picture reaches the preview of the new project; a second `sorven` hands its package or link to the
// first, also after a flood of idle connections against the first's socket;
// a scene-pack link downloads with a progress dialog and opens the pack; a
// link whose id would leave its path sends nothing; the installed
// application, started without a session bus, opens its window from its
// own folder and leaves nothing running once it quits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>

#include "account/AccountTestSupport.h"
#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/model/uikit/Acknowledgements.h"
#include "app/support/AccessibleApplication.h"
#include "kit/core/BuildInfo.h"
#include "kit/platform/Uuid.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ToolProcess;
using namespace std::chrono_literals;

std::string run(const std::string& command) { return test::shellOutput(command); }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Where the test keeps its screenshots, beside its log.
fs::path artifacts() {
    fs::path path = SORVEN_SHELL_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

class ShellEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
        SORVEN_REQUIRE_SERVICE(test::AccountServer::available(), "account server");
        for (const char* folder : {"home", "config/sorven", "data", "runtime", "packs"})
            fs::create_directories(dir / folder);
        ::chmod((dir / "runtime").c_str(), 0700);
        // Every service the application would reach stays on this machine.
        std::ofstream(dir / "config" / "sorven" / "environment.json") << json{
            {"HostedLogEndpoint", ""},
            {"UpdateFeedURL", ""},
            {"SorvenApiEndpoint", server.base()},
            {"BonjourTCPServiceType", test::uniqueServiceType()}}.dump();
    }

    ToolProcess::Environment environment() const { return test::ApplicationUnderTest::environmentIn(dir.path()); }
    std::unique_ptr<ToolProcess> sorven(const std::vector<std::string>& arguments) const {
        return std::make_unique<ToolProcess>((test::binaryDirectory() / "sorven").string(), arguments, environment());
    }

    // A saved project package named `name` with the default scene.
    fs::path makePackage(const std::string& name) const { return test::newProjectPackage(dir / "packs", name); }

    // The application's top-level window whose title matches, once it does.
    std::optional<std::string> waitForWindow(const std::string& titleRegex,
                                             Duration timeout = test::kHangDeadline) const {
        std::optional<std::string> found;
        test::eventually(
            [&] {
                const auto ids = run("xdotool search --name " + quoted(titleRegex) + " 2>/dev/null");
                if (ids.empty()) return false;
                found = ids.substr(0, ids.find('\n'));
                return true;
            },
            timeout);
        return found;
    }

    test::TempDir dir;
    test::AccountServer server;
};

// The clip's green, as the program picture shows it.
bool isGreen(QRgb p) { return qGreen(p) > 90 && qRed(p) < 50 && qBlue(p) < 50; }
bool isBlack(QRgb p) { return qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) < 16; }

struct PreviewReading {
    QRect green;  // the green picture's box inside the preview
    double meanR = 0, meanG = 0, meanB = 0;
    bool barsBlack = false;
};

// What the preview (its own box, found by name) shows: where the green
// picture is in it, its colour and the bars beside it.
std::optional<PreviewReading> readPreview(const QImage& image) {
    // The picture's rows and columns, not a notice's or a dialog's.
    const QRect found = test::boundsOf(image, isGreen);
    if (found.isEmpty()) return std::nullopt;
    const int left = found.left(), top = found.top(), right = found.right(), bottom = found.bottom();
    PreviewReading reading;
    reading.green = found;
    double n = 0;
    // The lower half of the left quarter, clear of the edges (which blend
    // with the bars), of the notices at the top left, of the watermark in
    // the lower right corner and of a dialog in the middle.
    for (int y = (top + bottom) / 2; y < bottom - 8; y += 4)
        for (int x = left + 8; x < left + (right - left) / 4; x += 4) {
            const QRgb p = image.pixel(x, y);
            reading.meanR += qRed(p), reading.meanG += qGreen(p), reading.meanB += qBlue(p), ++n;
        }
    if (n == 0) return std::nullopt;
    reading.meanR /= n, reading.meanG /= n, reading.meanB /= n;
    // Bars: a 16:9 picture in a wider or taller area leaves black on two sides.
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const bool above = top - 3 >= 0 && isBlack(image.pixel(cx, top - 3));
    const bool below = bottom + 3 < image.height() && isBlack(image.pixel(cx, bottom + 3));
    const bool leftBar = left - 3 >= 0 && isBlack(image.pixel(left - 3, cy));
    const bool rightBar = right + 3 < image.width() && isBlack(image.pixel(right + 3, cy));
    reading.barsBlack = (above && below) || (leftBar && rightBar);
    return reading;
}

TEST_F(ShellEndToEndTest, OnAFirstStartAPhoneFoundOverTheNetworkShowsGreenInThePreviewWithBlackBars) {
    // Coded and tagged BT.709, as a phone's encoder does: an untagged clip
    // leaves the matrix to the reader, and FFmpeg's guess (BT.601) is not
    // the one for HD pictures.
    const fs::path clip = test::sharedClip(
        "-f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v 90 "
        "-vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
        "-color_trc bt709 -color_range tv -c:v libx265 -preset ultrafast "
        "-x265-params keyint=30:bframes=0:open-gop=0:log-level=error",
        "hevc");
    ASSERT_FALSE(clip.empty());
    // A first start: no settings, no camera history, the application's own
    // new project, whose scene waits for a phone.
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    ToolProcess app((test::binaryDirectory() / "sorven").string(), {}, widgets.environment(environment()));
    const auto window = waitForWindow(" — Sorven$");
    ASSERT_TRUE(window) << "the main window did not show";
    const auto started = std::chrono::steady_clock::now();
    ToolProcess phone(
        (test::binaryDirectory() / "phone-sim").string(),
        {"--device-id", "PHONE-1", "--browse", "--service-type", test::uniqueServiceType(), "--hevc", clip.string()},
        environment());
    // The application found the phone and takes its pictures.
    ASSERT_TRUE(phone.waitFor([](const json& e) { return e.value("event", "") == "video" && e.value("sent", 0) > 0; },
                              test::kHangDeadline))
        << "the application never took a picture from the phone";
    const auto preview = widgets.waitUntilShowing({"Preview"});
    ASSERT_TRUE(preview) << "no preview showed; showing:\n" << widgets.showingNames();

    const fs::path png = artifacts() / "shell-preview-green.png";
    std::optional<PreviewReading> reading;
    const bool green = test::eventually(
        [&] {
            const auto image = test::screenShot(png, preview->box);
            reading = image ? readPreview(*image) : std::nullopt;
            return reading && reading->green.width() > 200 && reading->barsBlack;
        },
        test::kHangDeadline);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "first green preview after %.1f s; screenshot %s\n", seconds, png.c_str());
    ASSERT_TRUE(green) << "the preview never showed the phone's green with black bars; see " << png;
    // The clip's colour as FFmpeg itself decodes it is the reference.
    const auto reference = run("ffmpeg -nostdin -v error -i " + quoted(clip.string()) +
                               " -frames:v 1 -vf crop=16:16 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_GE(reference.size(), 3u);
    std::fprintf(stderr, "preview mean %.1f %.1f %.1f; clip %d %d %d\n", reading->meanR, reading->meanG, reading->meanB,
                 (unsigned char)reference[0], (unsigned char)reference[1], (unsigned char)reference[2]);
    EXPECT_NEAR(reading->meanR, (unsigned char)reference[0], 4);
    EXPECT_NEAR(reading->meanG, (unsigned char)reference[1], 4);
    EXPECT_NEAR(reading->meanB, (unsigned char)reference[2], 4);
    EXPECT_NEAR(double(reading->green.width()) / reading->green.height(), 16.0 / 9.0, 0.05);
}

TEST_F(ShellEndToEndTest, ASecondLaunchHandsItsPackageToTheFirstAndEnds) {
    const auto first = makePackage("First");
    const auto other = makePackage("OTHER");
    auto app = sorven({first.string()});
    ASSERT_TRUE(waitForWindow("^First — Sorven$"));

    // A relative path, as typed in a terminal elsewhere.
    fs::current_path(other.parent_path());
    auto second = sorven({"OTHER.sorven"});
    EXPECT_EQ(second->waitForExit(test::kHangDeadline), 0);
    EXPECT_TRUE(waitForWindow("^OTHER — Sorven$")) << "the first instance did not open the package";
    EXPECT_TRUE(app->running() && !app->waitForExit(0s));
}

// A killed export leaves its work file in the library's processing folder:
// the next start removes it even when it opens no project, and leaves a
// movie that is no work file alone.
TEST_F(ShellEndToEndTest, AStartWithANewProjectRemovesWhatAKilledExportLeft) {
    const fs::path processing = dir / "data" / "co.sorven.library" / ".processing";
    fs::create_directories(processing);
    const auto work = processing / "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.mp4";
    std::ofstream(work) << "half a clip";
    const auto other = processing / "holiday.mp4";
    std::ofstream(other) << "someone's movie";
    auto app = sorven({});
    ASSERT_TRUE(waitForWindow(" — Sorven$"));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(ShellEndToEndTest, AProjectFileLinkedElsewhereIsRefusedAndItsTargetReachesNoLogRecordNorFile) {
    // The hosted log posts to the test server, which keeps every record.
    std::ofstream(dir / "config" / "sorven" / "environment.json") << json{
        {"HostedLogEndpoint", server.base() + "/logs"},
        {"HostedLogKey", "0123456789abcdef0123456789abcdef"},
        {"UpdateFeedURL", ""},
        {"SorvenApiEndpoint", server.base()},
        {"BonjourTCPServiceType", test::uniqueServiceType()}}.dump();
    server.script({test::route("POST", "/logs", {json{{"status", 202}}})});
    const std::string canary = "CANARY-" + makeUuidString();
    const fs::path secret = dir / "home" / "secret.txt";
    std::ofstream(secret) << "password=" << canary << "\n";
    const auto linked = [&](const std::string& name, const fs::path& target) {
        const auto package = dir / "packs" / (name + ".sorven");
        fs::create_directories(package);
        fs::create_symlink(target, package / "proj.data");
        return package;
    };
    const auto toSecret = linked("Secret", secret);
    const auto toEnvironment = linked("Environment", "/proc/self/environ");
    auto environment = this->environment();
    environment.emplace_back("SORVEN_TEST_CANARY", canary);
    ToolProcess app((test::binaryDirectory() / "sorven").string(), {toSecret.string()}, environment);
    ASSERT_TRUE(waitForWindow(" — Sorven$"));
    // The second package goes to the running application.
    ToolProcess second((test::binaryDirectory() / "sorven").string(), {toEnvironment.string()}, environment);
    EXPECT_EQ(second.waitForExit(30s), 0);

    const auto hosted = [&] {
        std::string all;
        for (const auto& r : server.requests("POST", "/logs")) all += r.value("body", "") + "\n";
        return all;
    };
    const auto refusals = [&] {
        const auto all = hosted();
        std::size_t n = 0;
        for (auto at = all.find("Error loading project at"); at != std::string::npos;
             at = all.find("Error loading project at", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(test::eventually([&] { return refusals() >= 2; }, 60s)) << hosted();
    const auto records = hosted();
    EXPECT_NE(records.find("a link, not a regular file"), std::string::npos) << records;
    EXPECT_EQ(records.find(canary), std::string::npos) << records;
    EXPECT_EQ(records.find("password="), std::string::npos) << records;
    app.stop();

    for (const auto& line : app.errorLines()) EXPECT_EQ(line.find(canary), std::string::npos) << line;
    for (const auto& line : second.errorLines()) EXPECT_EQ(line.find(canary), std::string::npos) << line;
    // Nor anything the application keeps on disk: settings, library, caches.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.path() == secret || !fs::is_regular_file(entry.symlink_status())) continue;
        EXPECT_EQ(test::readFile(entry.path()).find(canary), std::string::npos) << entry.path();
    }
}

// The usual open-file limit of 1024 on the running application, and idle
// connections to its socket by the thousand: the socket stays, and a later
// launch still hands its link over and ends.
TEST_F(ShellEndToEndTest, AfterADescriptorFloodASecondLaunchStillHandsItsLinkToTheFirst) {
    auto app = sorven({});
    ASSERT_TRUE(waitForWindow(" — Sorven$"));
    const rlimit usual{1024, 1024};
    ASSERT_EQ(::prlimit(app->pid(), RLIMIT_NOFILE, &usual, nullptr), 0);

    // This process keeps its end of every connection.
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = own.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    const int flood = static_cast<int>(std::min<rlim_t>(2500, own.rlim_cur - 100));
    ASSERT_GT(flood, 1200) << "this process may not hold enough descriptors to flood";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / "runtime" / "sorven" / "instance").string();
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, path.c_str());
    std::vector<int> peers;
    for (int i = 0; i < flood; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        // A connect waits while the listener's queue is full; a hang is a failure.
        const timeval deadline{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof(deadline));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            break;
        }
        peers.push_back(fd);
    }
    std::fprintf(stderr, "%zu of %d idle connections made\n", peers.size(), flood);

    auto second = sorven({"sorven://scenePack?id=42"});
    EXPECT_EQ(second->waitForExit(60s), 0) << "the second launch did not hand its link over";
    EXPECT_TRUE(test::eventually(
        [&] {
            for (const auto& r : server.requests())
                if (r["path"] == "/v1/scenes/42") return true;
            return false;
        },
        60s))
        << "the first instance did not act on the link";
    EXPECT_TRUE(app->running() && !app->waitForExit(0s));
    for (int fd : peers) ::close(fd);
}

TEST_F(ShellEndToEndTest, AScenePackLinkDownloadsWithProgressAndOpensThePackAndABadIdSendsNothing) {
    const auto pack = makePackage("Pack");
    ToolProcess packServer(SORVEN_PYTHON3, {SORVEN_SHELL_SOURCE_DIR "/slow_pack_server.py", pack.string()});
    const auto listening = packServer.waitForEvent("listening", test::kHangDeadline);
    ASSERT_TRUE(listening);
    const std::string archive = "http://127.0.0.1:" + std::to_string((*listening)["port"].get<int>()) + "/pack.zip";
    server.script({test::route("GET", "/v1/scenes/42",
                               {json{{"json", {{"scenePackFile", archive}, {"id", "42"}, {"title", "Pack"}}}}})});

    auto app = sorven({});
    ASSERT_TRUE(waitForWindow(" — Sorven$"));

    auto bad = sorven({"sorven://scenePack?id=..%2Fx"});
    EXPECT_EQ(bad->waitForExit(test::kHangDeadline), 0);
    auto good = sorven({"sorven://scenePack?id=42"});
    EXPECT_EQ(good->waitForExit(test::kHangDeadline), 0);

    const auto progress = waitForWindow("^Download in progress$", test::kHangDeadline);
    EXPECT_TRUE(progress) << "no progress dialog while the pack downloads";
    if (progress)
        std::system(
            ("import -window root " + quoted((artifacts() / "shell-scene-pack-progress.png").string()) + " 2>/dev/null")
                .c_str());
    EXPECT_TRUE(waitForWindow("^Pack.* — Sorven$", test::kHangDeadline)) << "the pack was not opened";

    // Only the good id reached the service; nothing of the fetch is left behind.
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r["path"]);
    EXPECT_EQ(paths, std::vector<std::string>{"/v1/scenes/42"});
    const fs::path library = dir / "data" / "co.sorven.library";
    EXPECT_TRUE(fs::exists(library / "Pack_001.sorven" / "proj.data")) << "imported under a counted name";
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(library / ".download")) leftovers.push_back(entry.path());
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
    for (const auto& entry : fs::directory_iterator(library)) EXPECT_NE(entry.path().extension(), ".zip");
}

}  // namespace
}  // namespace sorven

namespace sorven {
namespace {

bool nodeListed(const std::string& name) {
    return run("pw-cli ls Node 2>/dev/null").find("node.name = \"" + name + "\"") != std::string::npos;
}

// Ctrl+C in the terminal (SIGINT to the script's whole group) while a
// dialog is open ends the application, by its own road, and then the hosts.
TEST_F(ShellEndToEndTest, RunStartsTheApplicationAndBothVirtualDevicesAndStopsWhatItStarted) {
    // A host that an earlier test stopped leaves PipeWire's list a moment
    // after it has gone.
    ASSERT_TRUE(test::eventually([] { return !nodeListed("sorven-camera"); }, test::kHangDeadline))
        << "another camera host runs; this test needs its own";
    // A later start than the first, with the vision capability set: the
    // dialog open below is the only one.
    std::ofstream(dir / "config" / "sorven" / "settings.json") << json{
        {"values",
         {{"forceCapableGPU", true},
          {"lastLaunchedVersion", BuildInfo::version()},
          {"shouldShowLibraryNotification", false}}}}.dump();
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    auto environment = widgets.environment(this->environment());
    environment.emplace_back("SORVEN_BIN", test::binaryDirectory().string());
    ToolProcess script("/usr/bin/env", {"bash", SORVEN_SOURCE_DIR "/scripts/run"}, environment);
    const auto window = waitForWindow(" — Sorven$");
    ASSERT_TRUE(window) << "scripts/run did not open the main window";
    EXPECT_TRUE(test::eventually([] { return nodeListed("sorven-camera"); }, test::kHangDeadline))
        << run("pw-cli ls Node");
    EXPECT_TRUE(test::eventually(
        [] {
            const auto nodes = run("pw-cli ls Node 2>/dev/null");
            return std::regex_search(nodes, std::regex("node.name = \"SorvenAudio[^\"]*\\.output\"")) &&
                   std::regex_search(nodes, std::regex("node.name = \"SorvenAudio[^\"]*\\.input\""));
        },
        test::kHangDeadline))
        << run("pw-cli ls Node");

    ASSERT_TRUE(widgets.waitUntilShowing({"Library", "push button"}));
    run("xdotool windowfocus --sync " + *window + " key alt+t 2>/dev/null");
    ASSERT_TRUE(widgets.click({"Delete All Clips…", "menu item"})) << widgets.showingNames();
    ASSERT_TRUE(waitForWindow("^Clear timeline clips$")) << "no dialog opened";

    // The script stops the application first and waits for its quit, which
    // a busy machine slows, then the hosts.
    ASSERT_EQ(::kill(-script.pid(), SIGINT), 0);
    const auto ended = script.waitForExit(test::kHangDeadline);
    const auto said = script.errorLines();
    std::string text;
    for (const auto& line : said) text += line + "\n";
    ASSERT_TRUE(ended) << "Ctrl+C did not end scripts/run with a dialog open\n" << text;
    EXPECT_EQ(text.find("Quitting took longer than"), std::string::npos) << text;
    EXPECT_EQ(text.find("killing it"), std::string::npos) << text;
    EXPECT_TRUE(test::eventually([] { return !nodeListed("sorven-camera"); }, test::kHangDeadline))
        << "the camera host was left";
}

// Without PipeWire the hosts wait for it, and say so on the terminal; Ctrl+C
// still ends scripts/run with them.
TEST_F(ShellEndToEndTest, WithoutPipeWireRunSaysOnTheTerminalThatTheVirtualDevicesWaitForIt) {
    // A PipeWire folder with no daemon in it.
    test::TempDir nowhere;
    ::chmod(nowhere.path().c_str(), 0700);
    auto environment = this->environment();
    environment.emplace_back("SORVEN_BIN", test::binaryDirectory().string());
    environment.emplace_back("PIPEWIRE_RUNTIME_DIR", nowhere.path().string());
    ToolProcess script("/usr/bin/env", {"bash", SORVEN_SOURCE_DIR "/scripts/run"}, environment);
    const auto saysWaiting = [&](const std::string& host) {
        return test::eventually(
            [&] {
                for (const auto& line : script.errorLines())
                    if (line.starts_with(host + ": ") && line.find("\"waiting\"") != std::string::npos &&
                        line.find("PipeWire") != std::string::npos)
                        return true;
                return false;
            },
            test::kHangDeadline);
    };
    EXPECT_TRUE(saysWaiting("sorven-camera-host"));
    EXPECT_TRUE(saysWaiting("sorven-audio-host"));
    // The application itself still comes up.
    EXPECT_TRUE(waitForWindow(" — Sorven$")) << "scripts/run did not open the main window";
    std::vector<pid_t> hosts;
    std::istringstream children(run("pgrep -P " + std::to_string(script.pid())));
    for (pid_t child; children >> child;) {
        std::error_code error;
        const auto program = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error).filename().string();
        if (program.starts_with("sorven-") && program.ends_with("-host")) hosts.push_back(child);
    }
    EXPECT_EQ(hosts.size(), 2u);
    ASSERT_EQ(::kill(-script.pid(), SIGINT), 0);
    ASSERT_TRUE(script.waitForExit(test::kHangDeadline)) << "Ctrl+C did not end scripts/run";
    for (const pid_t host : hosts) EXPECT_NE(::kill(host, 0), 0) << "host " << host << " was left running";
    for (const auto& line : script.errorLines()) EXPECT_EQ(line.find("killing it"), std::string::npos) << line;
}

TEST_F(ShellEndToEndTest, TheInstalledApplicationOpensTheSameWindowFromItsOwnFolderAndLeavesNothingRunning) {
    const fs::path prefix = dir / "prefix";
    const auto install = "cmake --install " + quoted(SORVEN_BUILD_DIR) + " --prefix " + quoted(prefix.string()) + " >" +
                         quoted((dir / "install.log").string()) + " 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << test::readFile(dir / "install.log");
    for (const char* file :
         {"bin/sorven", "bin/sorven-camera-host", "bin/sorven-audio-host", "lib/sorven/libsorven-camera.so",
          "lib/sorven/libsorven-audio.so", "share/sorven/environment.json", "share/applications/sorven.desktop",
          "share/icons/hicolor/scalable/apps/sorven.svg", "share/systemd/user/sorven-camera-host.service",
          "share/systemd/user/sorven-audio-host.service", "lib/sorven/icon.png"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    // Nothing in another system's formats.
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        EXPECT_NE(entry.path().extension(), ".icns") << entry.path();
    // The shipped models' licence goes with them.
    const auto acknowledgements =
        Acknowledgements::load(prefix / "share/sorven/Acknowledgments.plist", prefix / "share/sorven/acknowledgements");
    for (const char* model : {"BlazeFace face detection model", "Selfie segmentation model"}) {
        EXPECT_NE(acknowledgements.licence(model).find("Apache License"), std::string::npos) << model;
        EXPECT_NE(acknowledgements.licence(model).find("TERMS AND CONDITIONS"), std::string::npos) << model;
    }
    const auto entry = test::readFile(prefix / "share/applications/sorven.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/sorven;"), std::string::npos);
    EXPECT_NE(entry.find("Exec=" + (prefix / "bin/sorven").string() + " %u"), std::string::npos);
    // One set of user units, each starting the host of this installation.
    for (const char* host : {"sorven-camera-host", "sorven-audio-host"}) {
        const auto unit = test::readFile(prefix / "share/systemd/user" / (std::string(host) + ".service"));
        EXPECT_NE(unit.find("ExecStart=" + (prefix / "bin" / host).string() + "\n"), std::string::npos) << unit;
    }
    EXPECT_FALSE(fs::exists(prefix / "lib/systemd")) << "units outside the user's own unit folder";
    // The shaders are found in the share folder, not copied beside the binary.
    EXPECT_TRUE(fs::is_directory(prefix / "share/sorven/SorvenKit_VideoPipeline.bundle"));
    EXPECT_FALSE(fs::exists(prefix / "bin/SorvenKit_VideoPipeline.bundle"));

    // Outside a desktop session: no session bus given, none in the runtime folder.
    auto withoutBus = environment();
    withoutBus.emplace_back("DBUS_SESSION_BUS_ADDRESS", "");
    ASSERT_FALSE(fs::exists(dir / "runtime" / "bus"));
    ToolProcess installed((prefix / "bin/sorven").string(), {}, withoutBus);
    const auto window = waitForWindow(" — Sorven$");
    ASSERT_TRUE(window) << "the installed application did not open its window";
    // The first composed picture carries the watermark, read from the installation.
    EXPECT_TRUE(installed.waitForErrorText(
        "Creating texture for hashable: " + (prefix / "share/sorven/Overlay-Sorven-Watermark.png").string(),
        test::kHangDeadline));
    for (const auto& line : installed.errorLines()) {
        EXPECT_EQ(line.find("Could not load"), std::string::npos) << line;
        EXPECT_EQ(line.find(SORVEN_BUILD_DIR), std::string::npos) << "a file of the build tree: " << line;
    }
    EXPECT_TRUE(installed.running());

    // Quitting leaves nothing running that the application started (no
    // session bus it made for itself): no process with this run's home.
    run("xdotool windowfocus --sync " + *window + " key ctrl+q 2>/dev/null");
    EXPECT_EQ(installed.waitForExit(test::kHangDeadline), 0);
    const std::string home = "HOME=" + (dir / "home").string();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
        std::string variables = test::readFile(entry.path() / "environ");
        std::replace(variables.begin(), variables.end(), '\0', '\n');
        if (("\n" + variables).find("\n" + home + "\n") != std::string::npos)
            left.push_back(pid + " " + test::readFile(entry.path() / "comm"));
    }
    EXPECT_TRUE(left.empty()) << "still running after quit:\n" << testing::PrintToString(left);
}

}  // namespace
}  // namespace sorven
