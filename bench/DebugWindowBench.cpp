// The application's CPU while a phone streams at 30 frames per second, with
// the debug window open on its Networking page (the interval graph redrawn
// 30 times a second) against the same process before the window was
// opened, in the same run. Run it inside the test services as scripts/test
// starts them (DISPLAY, PipeWire, Avahi); without them it skips.
//
//   closed_cpu_s   CPU of `sorven` over 10 s, the debug window never opened
//   open_cpu_s     CPU over the next 10 s with the window on Networking
//   open_ratio     open / closed; target at most 1.1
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
                    return !(main = firstLine(test::shellOutput("xdotool search --name '^Sorven — ' 2>/dev/null")))
                                .empty();
                },
                std::chrono::seconds(60))) {
            state.SkipWithError("the main window did not show");
            return;
        }
        test::ToolProcess phone((test::binaryDirectory() / "phone-sim").string(),
                                {"--device-id", "PHONE-1", "--browse", "--service-type", serviceType, "--pattern",
                                 "--size", "1280x720", "--fps", "30"},
                                environment);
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
        state.counters["open_ratio"] = closed > 0 ? open / closed : 0;
    }
}

}  // namespace

BENCHMARK(NetworkingPageCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
