// What the capture-session manager costs on top of the sessions it runs:
// the 1280x720 display of the X server (a screen base layer, 30 pictures a
// second) and a fake 1280x720 camera (a camera base layer), each picture
// forwarded into the manager's tagged output and counted by one subscriber,
// against the same two sessions made by hand and counted by a bare
// subscriber, in the same run.
//
// Both sides are measured in this process's CPU time (user + system, all
// threads) over the same window once both sources deliver, alternating two
// rounds each to spread the load of a shared machine.
// BM_ManagerForwardingOverBareSessions reports manager_cpu_s, bare_cpu_s,
// their ratio manager_over_bare (target: at most 1.05) and the pictures
// each side counted. Needs $DISPLAY with a 1280x720 screen (scripts/test's
// Xvfb, or `xvfb-run -s "-screen 0 1280x720x24"`).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ProcessCpuTime.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"

namespace {

using namespace sorven;
using namespace sorven::bench;
using namespace std::chrono_literals;

constexpr auto roundTime = 5s;
constexpr int rounds = 2;

const std::string cameraID = "bench-camera";

CaptureDevice cameraDevice() {
    return CaptureDevice{cameraID, cameraID, "", CaptureMediaType::video, true, CaptureDevice::Backend::fake};
}

// Waits until both counters move, then measures the CPU time of one round.
double measure(std::atomic<std::int64_t>& screen, std::atomic<std::int64_t>& camera, std::int64_t& counted) {
    if (!MainLoop::shared().runUntil([&] { return screen > 0 && camera > 0; }, 10s)) return -1;
    const auto before = screen + camera;
    const double start = cpuSeconds();
    MainLoop::shared().runFor(roundTime);
    const double used = cpuSeconds() - start;
    counted += screen + camera - before;
    return used;
}

double bareRound(const ShareableDisplay& display, std::int64_t& counted) {
    std::atomic<std::int64_t> screen{0}, camera{0};
    ScreenCaptureSession screenSession(MainLoop::shared(), ScreenCaptureSession::formFromSettings());
    screenSession.switchInput(ScreenCaptureSessionInputType::display(display.displayID), display);
    VideoDeviceCaptureSession cameraSession(FakeCameras::shared(), MainLoop::shared());
    cameraSession.switchVideoInput(*CaptureDeviceInput::make(cameraDevice()));
    auto a = screenSession.output().sink([&](const std::optional<SampleBuffer>& s) {
        if (s) ++screen;
    });
    auto b = cameraSession.output().sink([&](const std::optional<SampleBuffer>& s) {
        if (s) ++camera;
    });
    screenSession.start();
    cameraSession.start();
    const double used = measure(screen, camera, counted);
    screenSession.stop();
    cameraSession.stop();
    return used;
}

double managerRound(const DisplaysAndWindowsBrowser::Content& content, const ShareableDisplay& display,
                    std::int64_t& counted) {
    std::atomic<std::int64_t> screen{0}, camera{0};
    const auto displayID = ScreenCaptureSessionInputType::display(display.displayID).id();
    auto screenScene = Scene::make(), cameraScene = Scene::make();
    screenScene->setBaseLayer(Scene::Layer::screen(
        std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(display.displayID))));
    cameraScene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::avCamera(cameraID))));
    Published<std::vector<CaptureDevice>> cameras{std::vector<CaptureDevice>{cameraDevice()}};
    Published<DisplaysAndWindowsBrowser::Content> shareableContent{content};
    CaptureSessionsManager::Environment environment;
    environment.cameras = cameras.publisher();
    environment.timeline =
        std::make_shared<LiveTimelineHolder>(std::make_shared<SceneListTimeline>(SceneList{screenScene, cameraScene}));
    environment.shareableContent = shareableContent.publisher();
    environment.makeCameraSession = [] {
        return std::make_shared<VideoDeviceCaptureSession>(FakeCameras::shared(), MainLoop::shared());
    };
    CaptureSessionsManager manager(MainLoop::shared(), std::move(environment));
    auto counting =
        manager.videoOutputsPublisher().sink([&](const std::optional<CaptureSessionsManager::VideoOutput>& output) {
            if (!output) return;
            if (output->uniqueID == displayID)
                ++screen;
            else if (output->uniqueID == cameraID)
                ++camera;
        });
    const double cpu = measure(screen, camera, counted);
    for (auto& [id, session] : manager.captureSessionDebugInfo()) session->stop();
    return cpu;
}

void BM_ManagerForwardingOverBareSessions(benchmark::State& state) {
    static const bool configured = [] {
        Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
        return true;
    }();
    (void)configured;
    // Skips happen inside the loop: with --benchmark_repetitions the library
    // aborts when one repetition skipped before its loop and others ran.
    std::string whyNot;
    auto connection = std::getenv("DISPLAY") ? X11Connection::open() : nullptr;
    decltype(DisplaysAndWindowsBrowser::readContent(*connection)) content;
    if (!connection) {
        whyNot = "no X server ($DISPLAY)";
    } else {
        content = DisplaysAndWindowsBrowser::readContent(*connection);
        if (!content || (*content)->displays.empty() || (*content)->displays.front().frame.width != 1280)
            whyNot = "the X server lists no 1280x720 display";
        else if (!FakeCameras::shared().plug({cameraID, {}, 1280, 720}))
            whyNot = "cannot plug the fake camera";
    }

    double bare = 0, managed = 0;
    std::int64_t barePictures = 0, managedPictures = 0;
    for (auto _ : state) {
        if (!whyNot.empty()) {
            state.SkipWithError(whyNot.c_str());
            break;
        }
        const auto display = (*content)->displays.front();
        for (int round = 0; round < rounds && whyNot.empty(); ++round) {
            const double b = bareRound(display, barePictures);
            const double m = managerRound(content, display, managedPictures);
            if (b < 0 || m < 0) {
                whyNot = "a source delivered nothing";
                state.SkipWithError(whyNot.c_str());
                break;
            }
            bare += b;
            managed += m;
        }
    }
    state.counters["manager_cpu_s"] = managed;
    state.counters["bare_cpu_s"] = bare;
    state.counters["manager_over_bare"] = managed / bare;
    state.counters["manager_pictures"] = static_cast<double>(managedPictures);
    state.counters["bare_pictures"] = static_cast<double>(barePictures);
}
BENCHMARK(BM_ManagerForwardingOverBareSessions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
