// One program of the end-to-end benchmark's chain, run as a child process:
// its standard output (one JSON object per line) is read on a thread of its
// own, kept with the time each line came (CLOCK_MONOTONIC) and copied to a
// log file beside its standard error; its CPU time and resident memory are
// read from /proc. Owned and used by the benchmark's main thread; the lines
// may be read from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorven::bench {

// CLOCK_MONOTONIC in nanoseconds: the clock the phone's send times use.
std::int64_t monotonicNs();

class LiveEndToEndBenchProcess {
public:
    struct Line {
        std::int64_t at;
        nlohmann::json json;  // null for a line that is not JSON
    };

    // Starts `arguments` with `environment` ("NAME=value" each), standard
    // input from /dev/null, logs in `logDir`/<name>.out and .err; nothing,
    // with `error`, when it could not start.
    static std::unique_ptr<LiveEndToEndBenchProcess> start(const std::string& name,
                                                           const std::vector<std::string>& arguments,
                                                           const std::vector<std::string>& environment,
                                                           const std::filesystem::path& logDir, std::string& error);
    ~LiveEndToEndBenchProcess();
    LiveEndToEndBenchProcess(const LiveEndToEndBenchProcess&) = delete;
    LiveEndToEndBenchProcess& operator=(const LiveEndToEndBenchProcess&) = delete;

    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }

    // The first line with event `event` (and `matches`, if given), waiting
    // up to `timeout` for it; nothing when it did not come or the program
    // ended first.
    std::optional<Line> waitForEvent(const std::string& event, std::chrono::seconds timeout,
                                     const std::function<bool(const nlohmann::json&)>& matches = {});
    // The lines with event `event` that came between `from` and `to`.
    std::vector<Line> events(const std::string& event, std::int64_t from, std::int64_t to) const;
    bool running() const;

    // CPU seconds the process has used (all its threads); negative once gone.
    double cpuSeconds() const;
    // CPU seconds by thread name (threads of one name summed).
    std::map<std::string, double> threadCpuSeconds() const;
    // Resident memory in MB; negative once gone.
    double residentMB() const;

    // SIGTERM, then SIGKILL when it has not ended within ten seconds.
    void stop();

private:
    LiveEndToEndBenchProcess(std::string name, pid_t pid);
    void readLines(int output);

    const std::string name_;
    pid_t pid_;
    std::filesystem::path logPath_;
    mutable std::mutex mutex_;
    std::condition_variable lineCame_;
    std::vector<Line> lines_;
    bool ended_ = false;
    bool reaped_ = false;
    std::thread reader_;
};

}  // namespace sorven::bench
