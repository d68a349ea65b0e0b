// A tool run as a child process for end-to-end tests: its standard input is
// a pipe the test writes commands to, its standard output is read line by
// line (JSON lines parsed, other lines kept as text), its standard error is
// kept as lines too and passed on to the test's own. The child is stopped
// (SIGTERM, then SIGKILL) when the object goes away, unless it ended by
// itself; then its exit status is kept. The child leads a process group of
// its own, and the SIGKILL goes to the whole group: a script killed before
// it stopped what it started leaves nothing behind that would hold its
// output open, and so the reading of it, for ever. Also the /proc readings the leak
// and memory checks use.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace sorven::test {

class ToolProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    ToolProcess(const std::string& program, const std::vector<std::string>& arguments,
                const Environment& environment = {}) {
        int input[2], output[2], errors[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return;
        if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<std::string> argvText{program};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const auto& [name, value] : environment)
                if (entry.rfind(name + "=", 0) == 0) replaced = true;
            if (!replaced) envText.push_back(entry);
        }
        for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(input[0]);
        ::close(output[1]);
        ::close(errors[1]);
        input_ = input[1];
        reader_ = std::thread([this, fd = output[0]] { readLines(fd); });
        errorReader_ = std::thread([this, fd = errors[0]] { readErrors(fd); });
    }

    ~ToolProcess() {
        stop();
        if (reader_.joinable()) reader_.join();
        if (errorReader_.joinable()) errorReader_.join();
    }

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    void tell(const std::string& line) const {
        auto text = line + "\n";
        if (input_ >= 0) (void)!::write(input_, text.data(), text.size());
    }

    // The child's exit status once it ended by itself within `timeout`
    // (-signal when a signal ended it); nothing while it still runs.
    std::optional<int> waitForExit(Duration timeout = std::chrono::seconds(10)) {
        if (exitStatus_) return exitStatus_;
        if (pid_ <= 0) return std::nullopt;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return exitStatus_;
    }

    // Standard error so far, line by line.
    std::vector<std::string> errorLines() const {
        std::lock_guard lock(mutex_);
        return errorLines_;
    }
    // Whether some line of standard error contains `text`, within `timeout`.
    bool waitForErrorText(const std::string& text, Duration timeout = std::chrono::seconds(10)) const {
        return eventually(
            [&] {
                std::lock_guard lock(mutex_);
                for (const auto& line : errorLines_)
                    if (line.find(text) != std::string::npos) return true;
                return false;
            },
            timeout);
    }

    // Ends the child and waits for it, killing its whole group once `grace`
    // has passed since the SIGTERM; safe to call twice.
    void stop(Duration grace = std::chrono::seconds(5)) {
        if (pid_ <= 0) return;
        if (input_ >= 0) ::close(std::exchange(input_, -1));
        ::kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + grace;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    std::size_t lineCount() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    std::vector<nlohmann::json> events() const {
        std::lock_guard lock(mutex_);
        std::vector<nlohmann::json> out;
        for (const auto& [text, json] : lines_)
            if (json.is_object()) out.push_back(json);
        return out;
    }
    std::vector<nlohmann::json> events(const std::string& name) const {
        std::vector<nlohmann::json> out;
        for (auto& e : events())
            if (e.value("event", "") == name) out.push_back(e);
        return out;
    }

    // The first JSON line at or after line `from` that `match` accepts.
    std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& match,
                                          Duration timeout = std::chrono::seconds(10), std::size_t from = 0) const {
        std::optional<nlohmann::json> found;
        eventually(
            [&] {
                std::lock_guard lock(mutex_);
                for (std::size_t i = from; i < lines_.size(); ++i)
                    if (lines_[i].second.is_object() && match(lines_[i].second)) {
                        found = lines_[i].second;
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }
    std::optional<nlohmann::json> waitForEvent(const std::string& name, Duration timeout = std::chrono::seconds(10),
                                               std::size_t from = 0) const {
        return waitFor([&](const nlohmann::json& e) { return e.value("event", "") == name; }, timeout, from);
    }
    // A line of standard output that contains `text`.
    bool waitForLineContaining(const std::string& text, Duration timeout = std::chrono::seconds(10)) const {
        return eventually(
            [&] {
                std::lock_guard lock(mutex_);
                for (const auto& [line, json] : lines_)
                    if (line.find(text) != std::string::npos) return true;
                return false;
            },
            timeout);
    }
    // A plain text line (tools that do not write JSON).
    bool waitForText(const std::string& text, Duration timeout = std::chrono::seconds(10)) const {
        return eventually(
            [&] {
                std::lock_guard lock(mutex_);
                for (const auto& [line, json] : lines_)
                    if (line == text) return true;
                return false;
            },
            timeout);
    }

private:
    void readErrors(int fd) {
        std::string pending;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            (void)!::write(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                errorLines_.push_back(pending.substr(0, newline));
                pending.erase(0, newline + 1);
            }
        }
        ::close(fd);
    }

    void readLines(int fd) {
        std::string pending;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                auto json = nlohmann::json::parse(line, nullptr, false);
                std::lock_guard lock(mutex_);
                lines_.emplace_back(std::move(line), json.is_discarded() ? nlohmann::json() : std::move(json));
            }
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> exitStatus_;
    std::thread reader_;
    std::thread errorReader_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::json>> lines_;
    std::vector<std::string> errorLines_;
};

// Open descriptors of a process.
inline std::size_t openDescriptorCount(pid_t pid) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// Resident memory of a process in KiB (VmRSS), and the most it ever had
// resident (VmHWM).
inline long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}
inline long residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS"); }
inline long peakResidentKiB(pid_t pid) { return statusKiB(pid, "VmHWM"); }

// CPU time a process has used so far (user and system), in seconds.
inline double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold spaces itself.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resets a process's peak resident memory to what it holds now, so a later
// VmHWM tells the peak of what came after.
inline void resetPeakResident(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

}  // namespace sorven::test
