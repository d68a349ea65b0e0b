// The application's CPU while a 1080p phone streams at 30 frames per second, with
// the debug window open on its Networking page (the interval graph redrawn
// 30 times a second) against the same process before the window was
// opened, in the same run. Run it inside the test services as scripts/test
// starts them (DISPLAY, PipeWire, Avahi); without them it skips.
//
// The phone's picture fills the 1080p output, so the scene stays on the CPU
// road: a smaller one would go through the software renderer, whose cores
// would swamp what the window costs. The phone streams a pattern phone-sim
// encoded before (10 s, looped), so a busy machine cannot starve its
// encoder, and the measuring starts only once two seconds of pictures went
// out.
//
//   closed_cpu_s     CPU of `sorven` over 10 s, the debug window never opened
//   open_cpu_s       CPU over the next 10 s with the window on Networking
//   closed_cores     closed_cpu_s over the 10 s, in cores
//   open_cores       open_cpu_s over the 10 s, in cores
//   open_extra_cores open_cores - closed_cores: what the window costs
//   open_ratio       open / closed; target at most 1.1
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace sorven;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

double cpuOver(const test::ToolProcess& process, std::chrono::seconds span) {
    const double before = test::cpuSeconds(process.pid());
    std::this_thread::sleep_for(span);
    return test::cpuSeconds(process.pid()) - before;
}

void NetworkingPageCpu(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !std::getenv("SORVEN_TEST_AVAHI")) {
        state.SkipWithError("needs the test services (DISPLAY, PipeWire, Avahi)");
        return;
    }
    constexpr auto settle = std::chrono::seconds(4);
    constexpr auto span = std::chrono::seconds(10);
    for (auto _ : state) {
        test::TempDir dir;
        for (const char* folder : {"config/sorven", "data", "runtime", "home"}) fs::create_directories(dir / folder);
        ::chmod((dir / "runtime").c_str(), 0700);
        // Of this process alone, so no other run's phone finds this application.
        const std::string serviceType = "_sdb" + std::to_string(::getpid()) + "._tcp";
        std::ofstream(dir / "config/sorven/environment.json")
            << R"({"HostedLogEndpoint": "", "UpdateFeedURL": "", "SorvenApiEndpoint": "http://127.0.0.1:9", )"
            << R"("BonjourTCPServiceType": ")" << serviceType << R"("})";
        std::ofstream(dir / "config/sorven/settings.json") << R"({"values":{"forceCapableGPU":true}})";
        const test::ToolProcess::Environment environment{
            {"HOME", (dir / "home").string()},           {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},  {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
            {"XDG_CACHE_HOME", (dir / "home").string()}, {"QT_QPA_PLATFORM", "xcb"}};

        test::ToolProcess app((test::binaryDirectory() / "sorven").string(), {}, environment);
        std::string main;
        if (!test::eventually(
                [&] {
                    return !(main = firstLine(test::shellOutput("xdotool search --name ' — Sorven$' 2>/dev/null")))
                                .empty();
                },
                std::chrono::seconds(60))) {
            state.SkipWithError("the main window did not show");
            return;
        }
        const auto stream = dir / "phone.hevc";
        if (test::ToolProcess encode(
                (test::binaryDirectory() / "phone-sim").string(),
                {"--pattern", "--size", "1920x1080", "--fps", "30", "--frames", "300", "--out", stream.string()},
                environment);
            encode.waitForExit(std::chrono::seconds(600)) != 0) {
            state.SkipWithError("phone-sim could not write the stream");
            return;
        }
        test::ToolProcess phone((test::binaryDirectory() / "phone-sim").string(),
                                {"--device-id", "PHONE-1", "--browse", "--service-type", serviceType, "--hevc",
                                 stream.string(), "--fps", "30"},
                                environment);
        if (!test::eventually(
                [&] {
                    for (const auto& event : phone.events("video"))
                        if (event.value("sent", 0) >= 60) return true;
                    return false;
                },
                std::chrono::seconds(120))) {
            state.SkipWithError("the phone's pictures did not go out");
            return;
        }
        std::this_thread::sleep_for(settle);
        const double closed = cpuOver(app, span);

        std::string debug;
        if (!test::eventually(
                [&] {
                    test::shellOutput("xdotool windowfocus --sync " + main +
                                      " key --clearmodifiers ctrl+shift+d 2>/dev/null");
                    debug = firstLine(test::shellOutput("xdotool search --onlyvisible --name '^Debug$' 2>/dev/null"));
                    return !debug.empty();
                },
                std::chrono::seconds(30))) {
            state.SkipWithError("the debug window did not open");
            return;
        }
        // FPS, VideoPipeline, Networking.
        test::shellOutput("xdotool windowfocus --sync " + debug + " key Right Right 2>/dev/null");
        std::this_thread::sleep_for(settle);
        const double open = cpuOver(app, span);

        state.SetIterationTime(static_cast<double>(span.count()));
        state.counters["closed_cpu_s"] = closed;
        state.counters["open_cpu_s"] = open;
        const double seconds = static_cast<double>(span.count());
        state.counters["closed_cores"] = closed / seconds;
        state.counters["open_cores"] = open / seconds;
        state.counters["open_extra_cores"] = (open - closed) / seconds;
        state.counters["open_ratio"] = closed > 0 ? open / closed : 0;
    }
}

}  // namespace

BENCHMARK(NetworkingPageCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
