// How fast the main window answers a key while a phone streams 1080p at 30
// pictures a second into the current scene: the real application under the
// test X server, the blur shortcut (ctrl+shift+b) pressed 100 times, each
// press sent through the X server's test extension from this process and
// timed from the moment the key's press has been written to the server to
// the moment the application's "Toast: Blur on/off" line is read from its
// standard error (so the figure includes the server's delivery and the
// pipe, and no process start-up). Cases:
// "visionOn", the phone scene framed automatically with a masked picture
// overlay, so the phone's pictures are analysed for faces and the person
// mask (the capability forced on); "visionOff", the same scene without
// either. Run it inside the test services as scripts/test starts them
// (DISPLAY, PipeWire, Avahi); without them it skips.
//
//   p50_ms, p99_ms, max_ms   the answer times of the presses
//   app_cpu_pct              the application's CPU over the presses, in % of one core
//   presses                  the presses answered (a press unanswered in 5 s ends the run)
//   worst_gui_run_ms, worst_gui_wait_ms
//                            over the slowest press, the time the application's
//                            GUI thread ran and the time it waited for a CPU
//                            (the kernel's scheduler statistics, which count a
//                            wait when it ends, so a wait begun before the press
//                            counts whole); each press slower than 50 ms is also
//                            printed to standard error with the same two figures.
//                            A slow press with little of either was spent with
//                            the GUI thread blocked: on the X server, or on a lock
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "kit/core/BuildInfo.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/Scene.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace sorven;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr int presses = 100;

// The phone scene alone and current; with vision, framed and with a masked
// white picture in its top-left quarter.
fs::path makePackage(const test::ApplicationUnderTest& home, bool vision) {
    const fs::path package = test::newProjectPackage(home.dir / "packs", vision ? "on" : "off");
    auto phone = Scene::make("Phone");
    phone->setBaseLayer(Scene::Layer::camera(
        std::make_shared<OverlayCamera>(Camera::networkCamera(NetworkDevice::make("PHONE-1", "Phone", nullptr)))));
    if (vision) {
        phone->setAutoFraming(true);
        QImage picture(480, 270, QImage::Format_RGB32);
        picture.fill(Qt::white);
        fs::create_directories(package / "Media");
        picture.save(QString::fromStdString((package / "Media" / "masked.png").string()));
        auto layer = std::make_shared<OverlayImage>();
        layer->update([](OverlayImage::Content& content) {
            content.imageName = "masked.png";
            content.position = Quad({-1, 0}, {0, 0}, {-1, 1}, {0, 1});
            content.isMasked = true;
        });
        phone->setOverlays({layer});
    }
    auto project = json::parse(std::ifstream(package / "proj.data"));
    project["scenes"] = json::array({phone->toJson()});
    project["currentSceneIndex"] = 0;
    std::ofstream(package / "proj.data") << project.dump();
    return package;
}

std::size_t toasts(const test::ToolProcess& app) {
    std::size_t n = 0;
    for (const auto& line : app.errorLines()) n += line.find("Toast: Blur o") != std::string::npos;
    return n;
}

// The shortcut through the X server's input to the focused window
// (modifiers sent to a window directly do not reach the keyboard state Qt
// reads), from one connection kept for the whole run.
class Keyboard {
public:
    Keyboard() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return;
        }
        control_ = XKeysymToKeycode(display_, XK_Control_L);
        shift_ = XKeysymToKeycode(display_, XK_Shift_L);
        b_ = XKeysymToKeycode(display_, XK_b);
    }
    ~Keyboard() {
        if (display_) XCloseDisplay(display_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool usable() const { return display_ && control_ && shift_ && b_; }

    // Presses ctrl+shift+b and answers the moment the key's press left for
    // the server; the releases follow it.
    std::chrono::steady_clock::time_point pressBlur() {
        XTestFakeKeyEvent(display_, control_, True, CurrentTime);
        XTestFakeKeyEvent(display_, shift_, True, CurrentTime);
        XTestFakeKeyEvent(display_, b_, True, CurrentTime);
        XFlush(display_);
        const auto pressed = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(display_, b_, False, CurrentTime);
        XTestFakeKeyEvent(display_, shift_, False, CurrentTime);
        XTestFakeKeyEvent(display_, control_, False, CurrentTime);
        XFlush(display_);
        return pressed;
    }

private:
    Display* display_;
    KeyCode control_ = 0;
    KeyCode shift_ = 0;
    KeyCode b_ = 0;
};

// The time a thread has run and has waited runnable for a CPU, in ms.
struct ThreadTimes {
    double runMs = 0;
    double waitMs = 0;
};

ThreadTimes threadTimes(pid_t pid, pid_t tid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    double runNs = 0, waitNs = 0;
    stat >> runNs >> waitNs;
    return {runNs / 1e6, waitNs / 1e6};
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void KeyAnswerWhileStreaming(benchmark::State& state, bool vision) {
    if (!std::getenv("DISPLAY") || !std::getenv("SORVEN_TEST_AVAHI")) {
        state.SkipWithError("needs the test services (DISPLAY, PipeWire, Avahi)");
        return;
    }
    Keyboard keyboard;
    if (!keyboard.usable()) {
        state.SkipWithError("the X server's test extension is not there");
        return;
    }
    for (auto _ : state) {
        test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                         {"cameraHistory", {"PHONE-1"}},
                                         {"shouldShowLibraryNotification", false},
                                         {"lastLaunchedVersion", BuildInfo::version()}}};
        const fs::path clip = home.makeGreenClip();
        if (clip.empty()) {
            state.SkipWithError("ffmpeg could not make the clip");
            return;
        }
        auto app = home.start({makePackage(home, vision).string()});
        const std::string window = test::ApplicationUnderTest::waitForMainWindow();
        if (window.empty()) {
            state.SkipWithError("the main window did not show");
            return;
        }
        auto phone = home.startPhone(clip);
        // Streaming: the phone's picture fills the preview.
        const bool streaming = test::eventually(
            [&] {
                const auto shot = test::windowShot(window, home.dir / "shot.png");
                return shot && test::countIn(*shot, shot->rect(), test::isGreen) > shot->width() * shot->height() / 8;
            },
            90s);
        if (!streaming) {
            state.SkipWithError("the phone's picture did not reach the preview");
            return;
        }
        // The shortcut acts once a view of the window has the focus, which
        // comes some time after the window is given it.
        if (!test::eventually(
                [&] {
                    test::shellOutput("xdotool windowfocus --sync " + window + " 2>/dev/null");
                    keyboard.pressBlur();
                    return test::eventually([&] { return toasts(*app) > 0; }, 1s);
                },
                30s)) {
            state.SkipWithError("the blur shortcut was not answered");
            return;
        }
        std::this_thread::sleep_for(3s);  // the models loaded, the first analyses done

        std::vector<double> answers;
        ThreadTimes worstGui;
        double worst = 0;
        const double cpuBefore = test::cpuSeconds(app->pid());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < presses; ++i) {
            const std::size_t before = toasts(*app);
            // Qt's GUI thread is the process's first.
            const ThreadTimes guiBefore = threadTimes(app->pid(), app->pid());
            const auto pressed = keyboard.pressBlur();
            bool answered = false;
            while (std::chrono::steady_clock::now() - pressed < 5s)
                if (toasts(*app) > before) {
                    answered = true;
                    break;
                } else {
                    std::this_thread::sleep_for(500us);
                }
            if (!answered) break;
            const double answer =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
            const ThreadTimes guiAfter = threadTimes(app->pid(), app->pid());
            const ThreadTimes gui{guiAfter.runMs - guiBefore.runMs, guiAfter.waitMs - guiBefore.waitMs};
            answers.push_back(answer);
            if (answer > worst) {
                worst = answer;
                worstGui = gui;
            }
            if (answer > 50)
                std::fprintf(stderr, "press %d: %.1f ms, GUI thread ran %.1f ms, waited for a CPU %.1f ms\n", i, answer,
                             gui.runMs, gui.waitMs);
            // Presses a user's pace apart, at different moments of the
            // picture cycle.
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + 7 * (i % 5)));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = test::cpuSeconds(app->pid()) - cpuBefore;
        phone->stop();
        app->stop();
        if (answers.empty()) {
            state.SkipWithError("no press was answered");
            return;
        }
        state.counters["p50_ms"] = percentile(answers, 0.50);
        state.counters["p99_ms"] = percentile(answers, 0.99);
        state.counters["max_ms"] = *std::max_element(answers.begin(), answers.end());
        state.counters["app_cpu_pct"] = seconds > 0 ? cpu / seconds * 100 : 0;
        state.counters["presses"] = static_cast<double>(answers.size());
        state.counters["worst_gui_run_ms"] = worstGui.runMs;
        state.counters["worst_gui_wait_ms"] = worstGui.waitMs;
    }
}

}  // namespace

BENCHMARK_CAPTURE(KeyAnswerWhileStreaming, visionOff, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(KeyAnswerWhileStreaming, visionOn, true)->Iterations(1)->Unit(benchmark::kSecond);
