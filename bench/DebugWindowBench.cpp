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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kBin = SORVEN_BIN_DIR;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A child with its own environment and log, stopped on destruction.
class Process {
public:
    Process(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment, const fs::path& log) {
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
        if (posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // User and system CPU seconds so far, all threads.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14 || i == 15) ticks += std::stod(field);
            if (i == 15) break;
        }
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    double cpuOver(std::chrono::seconds span) const {
        const double before = cpuSeconds();
        std::this_thread::sleep_for(span);
        return cpuSeconds() - before;
    }

private:
    pid_t pid_ = -1;
};

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct Home {
    Home() {
        char pattern[] = "/tmp/sorven-debug-bench-XXXXXX";
        path = ::mkdtemp(pattern);
        for (const char* f : {"config/sorven", "data", "runtime", "home"}) fs::create_directories(path / f);
        ::chmod((path / "runtime").c_str(), 0700);
        std::ofstream(path / "config/sorven/environment.json")
            << R"({"HostedLogEndpoint": "", "UpdateFeedURL": "", "SorvenApiEndpoint": "http://127.0.0.1:9", )"
            << R"("BonjourTCPServiceType": ")" << serviceType << R"("})";
        std::ofstream(path / "config/sorven/settings.json") << R"({"values":{"forceCapableGPU":true}})";
    }
    ~Home() { fs::remove_all(path); }
    std::vector<std::string> environment() const {
        return {"HOME=" + (path / "home").string(),           "XDG_CONFIG_HOME=" + (path / "config").string(),
                "XDG_DATA_HOME=" + (path / "data").string(),  "XDG_RUNTIME_DIR=" + (path / "runtime").string(),
                "XDG_CACHE_HOME=" + (path / "home").string(), "QT_QPA_PLATFORM=xcb"};
    }
    // Of this process alone, so no other run's phone finds this application.
    const std::string serviceType = "_sdb" + std::to_string(::getpid()) + "._tcp";
    fs::path path;
};

void NetworkingPageCpu(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !std::getenv("SORVEN_TEST_AVAHI")) {
        state.SkipWithError("needs the test services (DISPLAY, PipeWire, Avahi)");
        return;
    }
    constexpr auto settle = std::chrono::seconds(4);
    constexpr auto span = std::chrono::seconds(10);
    for (auto _ : state) {
        Home home;
        Process app({(kBin / "sorven").string()}, home.environment(), home.path / "app.log");
        std::string main;
        if (!waitUntil(
                [&] { return !(main = firstLine(run("xdotool search --name '^Sorven — ' 2>/dev/null"))).empty(); },
                std::chrono::seconds(60))) {
            state.SkipWithError("the main window did not show");
            return;
        }
        Process phone({(kBin / "phone-sim").string(), "--device-id", "PHONE-1", "--browse", "--service-type",
                       home.serviceType, "--pattern", "--size", "1280x720", "--fps", "30"},
                      home.environment(), home.path / "phone.log");
        std::this_thread::sleep_for(settle);
        const double closed = app.cpuOver(span);

        std::string debug;
        if (!waitUntil(
                [&] {
                    run("xdotool windowfocus --sync " + main + " key --clearmodifiers ctrl+shift+d 2>/dev/null");
                    debug = firstLine(run("xdotool search --onlyvisible --name '^Debug$' 2>/dev/null"));
                    return !debug.empty();
                },
                std::chrono::seconds(30))) {
            state.SkipWithError("the debug window did not open");
            return;
        }
        // FPS, VideoPipeline, Networking.
        run("xdotool windowfocus --sync " + debug + " key Right Right 2>/dev/null");
        std::this_thread::sleep_for(settle);
        const double open = app.cpuOver(span);

        state.SetIterationTime(static_cast<double>(span.count()));
        state.counters["closed_cpu_s"] = closed;
        state.counters["open_cpu_s"] = open;
        state.counters["open_ratio"] = closed > 0 ? open / closed : 0;
    }
}

}  // namespace

BENCHMARK(NetworkingPageCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
