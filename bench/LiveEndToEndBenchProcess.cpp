/*
 * Runs a child program, collects its standard output as timestamped JSON lines and measures its
 * CPU and memory use through /proc. `start` spawns the child and a reader thread; that thread
 * fills `lines_` and wakes `waitForEvent`, while `events` searches the same list afterwards. One
 * mutex guards the lines, the end-of-output flag and the flag that says the child has been
 * stopped. The destructor stops the child before it joins the reader, because the reader finishes
 * only when the pipe closes.
 */
#include "LiveEndToEndBenchProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sorven::bench {

namespace {

// utime + stime of a /proc stat line, in seconds; negative when unreadable.
double statCpuSeconds(const std::filesystem::path& statPath, std::string* name = nullptr) {
    std::ifstream file(statPath);
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name may itself hold spaces or brackets, so it runs from the first '(' to the last ')'.
    // For "42 (a) b) S 1" that gives "a) b", and the fields start at "S".
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) return -1;
    if (name) *name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double user = -1, system = -1;
    // After the name: state is the first field, utime the 12th, stime the 13th.
    for (int i = 0; i < 13 && fields >> field; ++i) {
        if (i == 11) user = std::stod(field);
        if (i == 12) system = std::stod(field);
    }
    if (user < 0 || system < 0) return -1;
    // Both counts are in clock ticks: 250 user and 50 system ticks at 100 a second make 3.0
    // seconds.
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

// Reads the same clock as the capture client's receipts, so the two sets of times can be
// subtracted directly.
std::int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::unique_ptr<LiveEndToEndBenchProcess> LiveEndToEndBenchProcess::start(const std::string& name,
                                                                          const std::vector<std::string>& arguments,
                                                                          const std::vector<std::string>& environment,
                                                                          const std::filesystem::path& logDir,
                                                                          std::string& error) {
    int pipeEnds[2];
    // Close-on-exec keeps the child from inheriting the pipe's own descriptors; the `dup2` onto
    // descriptor 1 below makes a copy that stays open across the exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const auto errPath = (logDir / (name + ".err")).string();
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // These arrays point into the caller's strings and end in null, as `posix_spawn` requires.
    // `environment` is the child's whole environment, with nothing added from this process.
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    // `argv[0]` is used as a path, with no search of PATH, so `arguments` must not be empty. The
    // error comes back as the return value, not in `errno`.
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's copy of the write end is closed next; while it stayed open, the reader would
    // never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (result != 0) {
        ::close(pipeEnds[0]);
        error = "could not start " + arguments[0] + ": " + std::strerror(result);
        return nullptr;
    }
    auto process = std::unique_ptr<LiveEndToEndBenchProcess>(new LiveEndToEndBenchProcess(name, pid));
    // Set before the thread starts, since `readLines` opens this path first thing.
    process->logPath_ = logDir / (name + ".out");
    process->reader_ = std::thread([p = process.get(), fd = pipeEnds[0]] { p->readLines(fd); });
    return process;
}

LiveEndToEndBenchProcess::LiveEndToEndBenchProcess(std::string name, pid_t pid) : name_(std::move(name)), pid_(pid) {}

LiveEndToEndBenchProcess::~LiveEndToEndBenchProcess() {
    stop();
    if (reader_.joinable()) reader_.join();
}

void LiveEndToEndBenchProcess::readLines(int output) {
    std::ofstream log(logPath_);
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(output, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        log.write(chunk, got);
        log.flush();
        // A read can end in the middle of a line, so the remainder waits in `pending` until its
        // newline arrives.
        pending.append(chunk, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            // Parsing is told not to throw. A line that is not JSON is kept with a null value,
            // which the `is_object` tests in the searches pass over.
            Line line{monotonicNs(), nlohmann::json::parse(pending.substr(0, end), nullptr, false)};
            if (line.json.is_discarded()) line.json = nullptr;
            pending.erase(0, end + 1);
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(line));
            }
            lineCame_.notify_all();
        }
    }
    ::close(output);
    {
        // Set under the lock so that a waiter cannot miss it between testing the flag and going to
        // sleep.
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    lineCame_.notify_all();
}

std::optional<LiveEndToEndBenchProcess::Line> LiveEndToEndBenchProcess::waitForEvent(
    const std::string& event, std::chrono::seconds timeout, const std::function<bool(const nlohmann::json&)>& matches) {
    std::unique_lock lock(mutex_);
    // Kept across wake-ups so each line is tested once. The search starts at the first line, so an
    // event that came before the call is found too. `matches` runs with the mutex held and must
    // not call methods that lock it.
    std::size_t seen = 0;
    std::optional<Line> found;
    lineCame_.wait_for(lock, timeout, [&] {
        for (; seen < lines_.size(); ++seen) {
            const auto& json = lines_[seen].json;
            if (json.is_object() && json.value("event", "") == event && (!matches || matches(json))) {
                found = lines_[seen];
                return true;
            }
        }
        // Once output has ended no event can still come, so the wait stops early and returns
        // empty, as it does on a timeout.
        return ended_;
    });
    return found;
}

std::vector<LiveEndToEndBenchProcess::Line> LiveEndToEndBenchProcess::events(const std::string& event,
                                                                             std::int64_t from, std::int64_t to) const {
    // Both ends of the time range are included, and the lines are copied out so the caller needs
    // no lock.
    std::lock_guard lock(mutex_);
    std::vector<Line> found;
    for (const auto& line : lines_)
        if (line.at >= from && line.at <= to && line.json.is_object() && line.json.value("event", "") == event)
            found.push_back(line);
    return found;
}

bool LiveEndToEndBenchProcess::running() const {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return false;
    }
    // Looked at without reaping it, so stop() still finds it.
    siginfo_t info{};
    // With `WNOHANG`, a child that has not exited gives success and leaves `si_pid` at zero.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

double LiveEndToEndBenchProcess::cpuSeconds() const {
    return statCpuSeconds("/proc/" + std::to_string(pid_) + "/stat");
}

std::map<std::string, double> LiveEndToEndBenchProcess::threadCpuSeconds() const {
    std::map<std::string, double> byName;
    std::error_code error;
    // With the error code, a process that is gone gives an empty map instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
        std::string name;
        const double used = statCpuSeconds(task.path() / "stat", &name);
        // Threads that share a name are added together: 1.5 and 0.5 seconds give 2.0. A thread
        // that ended after the listing reads as negative and is skipped.
        if (used >= 0) byName[name] += used;
    }
    return byName;
}

double LiveEndToEndBenchProcess::residentMB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    // The figure is in kB, so 204800 becomes 200. The result is -1 when the line is not there.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

void LiveEndToEndBenchProcess::stop() {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return;
        // Marked before the signal is sent, so a second call returns at once and `running` is
        // false from here on.
        reaped_ = true;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Allows about ten seconds, 100 tries 0.1 seconds apart, for a clean exit. After that comes
    // SIGKILL, and a blocking wait so that no zombie is left.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        ::usleep(100'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

}  // namespace sorven::bench
