// The application as a user starts it, under the X server, PipeWire and
// Avahi of the test services (run it inside them, as scripts/test starts
// them; without DISPLAY it skips). Baselines in the same run:
//
//   FirstWindow    time from start to the main window of `sorven` (fresh
//                  settings), against a bare Qt window (AppStartBareWindow):
//                  window_s, bare_window_s, ratio to the window's title;
//                  drawn_window_s, bare_drawn_window_s, drawn_window_ratio
//                  to the window mapped and drawn in a screenshot (for
//                  `sorven` a picture on its canvas, above the scenes
//                  strip's tiles).
//   IdleCpu        CPU used over 10 s once the window shows, no phone:
//                  cpu_s, bare_cpu_s.
//   GreenPreview   time from start of `sorven PKG` (a scene showing PHONE-1)
//                  and `phone-sim --browse` to the first green preview in a
//                  root screenshot: preview_s.
//   StreamingCpu   CPU used over 10 s while the phone streams a camera-like
//                  clip (a moving pattern under grain, about 6 Mbit/s: a
//                  flat colour would hide what the picture's conversions
//                  cost), against `sorven-live --project` on the same scene
//                  and clip, each running alone: cpu_s, live_cpu_s, ratio
//                  (target at most 1.15). Alternating pairs:
//                  --benchmark_repetitions=3.
// SORVEN_BENCH_BIN_DIR runs another build's programs (the application,
// sorven-live, phone-sim, sorven-timeline) instead of this build's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kit/core/BuildInfo.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/Scene.h"
#include "kit/settings/PersistentSettings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace sorven;
using Clock = std::chrono::steady_clock;

// The programs measured: this build's, or another build's (for instance one
// of the code before a change, to alternate with this one) named by
// SORVEN_BENCH_BIN_DIR. The bare window is always this build's.
const fs::path kBin =
    std::getenv("SORVEN_BENCH_BIN_DIR") ? fs::path(std::getenv("SORVEN_BENCH_BIN_DIR")) : fs::path(SORVEN_BIN_DIR);
const fs::path kBareBin = SORVEN_BIN_DIR;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Past the application's own bound from a quit to its end (QuitWatchdog).
constexpr auto kQuitGrace = std::chrono::seconds(25);

// A child with its own environment, its output in a file, stopped on
// destruction. It leads a process group of its own, so that a child that
// does not end on SIGTERM within the grace is killed with what it started,
// and a stuck child cannot hold the benchmark.
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment, const fs::path& log)
        : program_(fs::path(argv.at(0)).filename().string()) {
        std::vector<std::string> env(extraEnvironment);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, a[0], &actions, &attributes, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto end = Clock::now() + kQuitGrace;
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > end) {
                std::fprintf(stderr, "%s did not end within %lld s of SIGTERM: killed\n", program_.c_str(),
                             static_cast<long long>(kQuitGrace.count()));
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    // User and system CPU seconds so far.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) {
                stime = std::stod(field);
                break;
            }
        }
        return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    double cpuOver(std::chrono::seconds span) const {
        const double before = cpuSeconds();
        std::this_thread::sleep_for(span);
        return cpuSeconds() - before;
    }

private:
    std::string program_;
    pid_t pid_ = -1;
};

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool windowShows(const std::string& title) { return !run("xdotool search --name '" + title + "' 2>/dev/null").empty(); }

// The mapped window of that title, or empty.
std::string mappedWindow(const std::string& title) {
    const auto ids = run("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null");
    return ids.substr(0, ids.find('\n'));
}

// Share of the picture's pixels that `match` accepts.
double shareOf(const QImage& image, const std::function<bool(QRgb)>& match) {
    if (image.isNull()) return 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) n += match(image.pixel(x, y));
    return 4.0 * n / (double(image.width()) * image.height());
}

// Waits until the window of that title is mapped and a screenshot of it
// passes `drawn`; seconds since `start`, or a negative number.
double secondsToDrawnWindow(Clock::time_point start, const std::string& title,
                            const std::function<bool(const QImage&)>& drawn, const fs::path& png) {
    std::string window;
    const bool shown = waitUntil(
        [&] {
            if (window.empty()) window = mappedWindow(title);
            if (window.empty()) return false;
            if (std::system(("import -window " + window + " " + png.string() + " 2>/dev/null").c_str()) != 0)
                return false;
            return drawn(QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32));
        },
        std::chrono::seconds(60));
    return shown ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

// A bare window is drawn once its background fills it.
bool bareWindowDrawn(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb fill = image.pixel(image.width() / 2, image.height() / 2);
    return qGray(fill) > 32 && shareOf(image, [fill](QRgb p) { return p == fill; }) > 0.9;
}

// Share of the pixels of a band of rows (from `top` to `bottom`, as parts
// of the height) other than the band's commonest colour: 0 where nothing
// but one background lies there.
double detailIn(const QImage& image, double top, double bottom) {
    if (image.isNull()) return 0;
    std::unordered_map<QRgb, int> counts;
    int n = 0;
    for (int y = int(top * image.height()); y < int(bottom * image.height()); y += 2)
        for (int x = 0; x < image.width(); x += 2, ++n) ++counts[image.pixel(x, y)];
    int commonest = 0;
    for (const auto& [colour, count] : counts) commonest = std::max(commonest, count);
    return n ? 1.0 - double(commonest) / n : 0;
}

// The main window is drawn once its canvas shows a picture (the pause
// picture until the program has one of its own, aspect-fit between bars)
// and the scenes strip below it shows its tiles: neither is one background
// any more. An unpainted window is one colour throughout.
bool mainWindowDrawn(const QImage& image) {
    return detailIn(image, 0.15, 0.75) > 0.2 && detailIn(image, 0.78, 0.92) > 0.05;
}

// The phones' service of this run alone: another run on the same services
// (a test beside it) finds neither its application nor its phone.
std::string serviceType() { return "_sb" + std::to_string(::getpid()) + "._tcp"; }

// A fresh home for one run of the application, its services kept on this machine.
struct Home {
    Home() {
        char pattern[] = "/tmp/sorven-bench-XXXXXX";
        path = ::mkdtemp(pattern);
        for (const char* f : {"config/sorven", "data", "runtime", "home"}) fs::create_directories(path / f);
        ::chmod((path / "runtime").c_str(), 0700);
        std::ofstream(path / "config/sorven/environment.json") << nlohmann::json{
            {"HostedLogEndpoint", ""},
            {"UpdateFeedURL", ""},
            {"SorvenApiEndpoint", "http://127.0.0.1:9"},
            {"BonjourTCPServiceType", serviceType()}}.dump();
    }
    ~Home() { fs::remove_all(path); }
    std::vector<std::string> environment() const {
        return {"HOME=" + (path / "home").string(), "XDG_CONFIG_HOME=" + (path / "config").string(),
                "XDG_DATA_HOME=" + (path / "data").string(), "XDG_RUNTIME_DIR=" + (path / "runtime").string(),
                "QT_QPA_PLATFORM=xcb"};
    }
    fs::path path;
};

bool haveServices(benchmark::State& state) {
    if (std::getenv("DISPLAY") && std::getenv("SORVEN_TEST_AVAHI")) return true;
    state.SkipWithError("needs the test services (DISPLAY, PipeWire, Avahi)");
    return false;
}

void FirstWindowAndIdleCpu(benchmark::State& state) {
    if (!haveServices(state)) return;
    for (auto _ : state) {
        Home bareHome;
        const auto bareStart = Clock::now();
        Child bare({(kBareBin / "AppStartBareWindow").string()}, bareHome.environment(), bareHome.path / "log");
        waitUntil([] { return windowShows("^Bare Qt Window$"); }, std::chrono::seconds(60));
        const double bareWindow = std::chrono::duration<double>(Clock::now() - bareStart).count();
        const double bareDrawn =
            secondsToDrawnWindow(bareStart, "^Bare Qt Window$", bareWindowDrawn, bareHome.path / "shot.png");
        const double bareCpu = bare.cpuOver(std::chrono::seconds(10));

        Home home;
        const auto start = Clock::now();
        Child app({(kBin / "sorven").string()}, home.environment(), home.path / "log");
        waitUntil([] { return windowShows(" — Sorven$"); }, std::chrono::seconds(60));
        const double window = std::chrono::duration<double>(Clock::now() - start).count();
        const double drawn = secondsToDrawnWindow(start, " — Sorven$", mainWindowDrawn, home.path / "shot.png");
        if (drawn < 0 || bareDrawn < 0) {
            state.SkipWithError("a window was not drawn within 60 s");
            return;
        }
        const double cpu = app.cpuOver(std::chrono::seconds(10));
        state.SetIterationTime(window);
        state.counters["window_s"] = window;
        state.counters["bare_window_s"] = bareWindow;
        state.counters["window_ratio"] = window / bareWindow;
        state.counters["drawn_window_s"] = drawn;
        state.counters["bare_drawn_window_s"] = bareDrawn;
        state.counters["drawn_window_ratio"] = drawn / bareDrawn;
        state.counters["idle_cpu_s"] = cpu;
        state.counters["bare_idle_cpu_s"] = bareCpu;
    }
}

std::shared_ptr<Scene> phoneScene() {
    auto scene = Scene::make("Phone");
    scene->setBaseLayer(Scene::Layer::camera(
        std::make_shared<OverlayCamera>(Camera::networkCamera(NetworkDevice::make("PHONE-1", "Phone", nullptr)))));
    return scene;
}

bool isGreenPreview(const fs::path& png) {
    const QImage image = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return false;
    const QRgb p = image.pixel(image.width() / 4, image.height() / 2);
    return qGreen(p) > 90 && qRed(p) < 50 && qBlue(p) < 50;
}

void GreenPreviewAndStreamingCpu(benchmark::State& state) {
    if (!haveServices(state)) return;
    // From the first picture to a steady stream, for both.
    constexpr auto settle = std::chrono::seconds(3);
    for (auto _ : state) {
        Home home;
        const fs::path clip = home.path / "green.hevc";
        run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v 90 "
            "-pix_fmt yuv420p -c:v libx265 -preset ultrafast -x265-params "
            "keyint=30:bframes=0:open-gop=0:log-level=error " +
            clip.string());
        const fs::path camera = home.path / "camera.hevc";
        run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 150 "
            "-vf noise=alls=12:allf=t -pix_fmt yuv420p -c:v libx265 -preset ultrafast -x265-params "
            "keyint=30:bframes=0:open-gop=0:bitrate=6000:log-level=error " +
            camera.string());
        run((kBin / "sorven-timeline").string() + " new --library " + (home.path / "packs").string() +
            " >/dev/null 2>&1");
        fs::path package;
        for (const auto& e : fs::directory_iterator(home.path / "packs")) package = e.path();
        auto project = nlohmann::json::parse(std::ifstream(package / "proj.data"));
        project["scenes"] = nlohmann::json::array({phoneScene()->toJson()});
        std::ofstream(package / "proj.data") << project.dump();
        std::ofstream(home.path / "scenes.json") << nlohmann::json::array({phoneScene()->toJson()}).dump();
        // A returning user: the phone was seen before, this version ran before.
        ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
        PersistentSettings::cameraHistory().setWrappedValue(std::vector<std::string>{"PHONE-1"});
        PersistentSettings::lastLaunchedVersion().setWrappedValue(BuildInfo::version());

        const auto start = Clock::now();
        auto app = std::make_unique<Child>(std::vector<std::string>{(kBin / "sorven").string(), package.string()},
                                           home.environment(), home.path / "app.log");
        auto phone = std::make_unique<Child>(
            std::vector<std::string>{(kBin / "phone-sim").string(), "--device-id", "PHONE-1", "--browse",
                                     "--service-type", serviceType(), "--hevc", clip.string()},
            home.environment(), home.path / "phone.log");
        const fs::path png = home.path / "shot.png";
        const bool green = waitUntil(
            [&] {
                return std::system(("import -window root " + png.string() + " 2>/dev/null").c_str()) == 0 &&
                       isGreenPreview(png);
            },
            std::chrono::seconds(90));
        const double preview = std::chrono::duration<double>(Clock::now() - start).count();
        if (!green) {
            state.SkipWithError("no green preview");
            return;
        }
        // The same phone again, now with the camera-like clip.
        phone.reset();
        phone = std::make_unique<Child>(
            std::vector<std::string>{(kBin / "phone-sim").string(), "--device-id", "PHONE-1", "--browse",
                                     "--service-type", serviceType(), "--hevc", camera.string()},
            home.environment(), home.path / "phone-camera.log");
        std::this_thread::sleep_for(2 * settle);
        const double cpu = app->cpuOver(std::chrono::seconds(10));
        // Each is measured alone: with both streaming, the one measured
        // second would share the cores and drop pictures the first did not.
        phone.reset();
        app.reset();

        // The same scene and clip through the router alone.
        Child live({(kBin / "sorven-live").string(), "--project", (home.path / "scenes.json").string(), "--seconds",
                    "60", "--port", "0", "--no-usb"},
                   home.environment(), home.path / "live.log");
        int port = 0;
        waitUntil(
            [&] {
                std::ifstream log(home.path / "live.log");
                std::string line;
                while (std::getline(log, line)) {
                    auto j = nlohmann::json::parse(line, nullptr, false);
                    if (!j.is_discarded() && j.value("event", "") == "listening") port = j.value("port", 0);
                }
                return port != 0;
            },
            std::chrono::seconds(30));
        Child livePhone({(kBin / "phone-sim").string(), "--device-id", "PHONE-1", "--connect",
                         "127.0.0.1:" + std::to_string(port), "--hevc", camera.string()},
                        home.environment(), home.path / "live-phone.log");
        std::this_thread::sleep_for(settle);
        const double liveCpu = live.cpuOver(std::chrono::seconds(10));

        state.SetIterationTime(preview);
        state.counters["preview_s"] = preview;
        state.counters["streaming_cpu_s"] = cpu;
        state.counters["live_cpu_s"] = liveCpu;
        state.counters["streaming_ratio"] = liveCpu > 0 ? cpu / liveCpu : 0;
    }
}

struct Setup {
    Setup() { Constants::configureOnce(EnvironmentConstants(std::vector<fs::path>{})); }
} setup;

}  // namespace

BENCHMARK(FirstWindowAndIdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(GreenPreviewAndStreamingCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
