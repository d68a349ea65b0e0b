// Capturing the whole 1280x720 display of the X server for 10 s at 30
// pictures a second into '420f', as a screen layer does: a modern
// ScreenCaptureSession on the display, its pictures taken from its output.
// Baseline in the same run: ffmpeg's own X11 grabber converting to NV12 for
// the same 10 s (`ffmpeg -f x11grab -framerate 30 -video_size 1280x720
// -i $DISPLAY -t 10 -pix_fmt nv12 -f null -`).
//
// Both are measured in CPU time (user + system, all threads): this process
// for the session, the child for ffmpeg; the X server's own work is the same
// kind for both and counted for neither. BM_DisplayCaptureOverFfmpeg reports
// sorven_cpu_s, ffmpeg_cpu_s, their ratio sorven_over_ffmpeg (target: at
// most 1.1) and the pictures each side delivered. Needs $DISPLAY (scripts/test
// starts a private Xvfb of that size; run under it or `xvfb-run -s
// "-screen 0 1280x720x24"`).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ProcessCpuTime.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/live/screen/ScreenCaptureSession.h"
#include "kit/platform/MainLoop.h"

extern char** environ;

namespace {

using namespace sorven;
using namespace sorven::bench;
using namespace std::chrono_literals;

constexpr auto captureTime = 10s;

// The whole display of the X server at $DISPLAY, when it is there and of the
// size both sides capture; otherwise why not.
std::optional<ShareableDisplay> displayToCapture(std::string& whyNot) {
    auto connection = std::getenv("DISPLAY") ? X11Connection::open() : nullptr;
    if (!connection) {
        whyNot = "no X server ($DISPLAY)";
        return std::nullopt;
    }
    auto content = DisplaysAndWindowsBrowser::readContent(*connection);
    if (!content || (*content)->displays.empty()) {
        whyNot = "the X server lists no display";
        return std::nullopt;
    }
    auto display = (*content)->displays.front();
    if (display.frame.width != 1280 || display.frame.height != 720) {
        whyNot = "the display is not 1280x720";
        return std::nullopt;
    }
    return display;
}

void BM_DisplayCaptureOverFfmpeg(benchmark::State& state) {
    static const bool configured = [] {
        Constants::configureOnce(EnvironmentConstants(std::vector<std::filesystem::path>{}));
        return true;
    }();
    (void)configured;

    double sorven = 0, ffmpeg = 0;
    std::int64_t pictures = 0;
    // Every way out skips inside the loop: with --benchmark_repetitions the
    // library requires each repetition to report the same iteration count,
    // and one skipped before its loop reports none, which aborts the run
    // when the repetitions are summed up.
    for (auto _ : state) {
        std::string whyNot;
        const auto shareable = displayToCapture(whyNot);
        if (!shareable) {
            state.SkipWithError(whyNot.c_str());
            break;
        }
        std::atomic<std::int64_t> count{0};
        {
            ScreenCaptureSession session(MainLoop::shared(), ScreenCaptureSession::formFromSettings());
            session.switchInput(ScreenCaptureSessionInputType::display(shareable->displayID), *shareable);
            auto sink = session.output().sink([&](const std::optional<SampleBuffer>& sample) {
                if (sample) ++count;
            });
            const double before = cpuSeconds();
            session.start();
            MainLoop::shared().runFor(captureTime);
            session.stop();
            sorven = cpuSeconds() - before;
        }
        pictures = count;
        ffmpeg = runMeasured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-framerate", "30",
                              "-video_size", "1280x720", "-i", std::getenv("DISPLAY"), "-t",
                              std::to_string(std::chrono::seconds(captureTime).count()), "-pix_fmt", "nv12", "-f",
                              "null", "-"});
        if (ffmpeg <= 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    if (ffmpeg <= 0) return;
    state.counters["sorven_cpu_s"] = sorven;
    state.counters["ffmpeg_cpu_s"] = ffmpeg;
    state.counters["sorven_over_ffmpeg"] = sorven / ffmpeg;
    state.counters["sorven_pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_DisplayCaptureOverFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
