// Test helper for settings tests that need a second process (a restart, a
// writer killed mid-write): the test binary runs itself again with a role in
// its environment. `SettingsChildRoles` is a global test environment, so the
// role runs once main() has started and before any test; it then exits.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace sorven::test {

inline constexpr const char* kChildRoleVariable = "SORVEN_SETTINGS_CHILD_ROLE";

// Registers the roles this binary can play as a child. The role's return
// value is the child's exit status. Several test files of one binary may
// each register roles of their own.
class SettingsChildRoles : public ::testing::Environment {
public:
    using Role = std::function<int()>;
    explicit SettingsChildRoles(std::map<std::string, Role> roles) : roles_(std::move(roles)) {
        for (const auto& [name, role] : roles_) everyRole().insert(name);
    }

    void SetUp() override {
        const char* name = std::getenv(kChildRoleVariable);
        if (!name) return;
        auto it = roles_.find(name);
        // Another file's environment plays it.
        if (it == roles_.end() && everyRole().count(name)) return;
        int status = it == roles_.end() ? 90 : it->second();
        std::fflush(nullptr);
        // No exit handlers: the child leaves its process-wide objects alone.
        std::_Exit(status);
    }

private:
    // Every environment is made before the first one is set up.
    static std::set<std::string>& everyRole() {
        static std::set<std::string> names;
        return names;
    }

    std::map<std::string, Role> roles_;
};

struct ChildProcess {
    pid_t pid = -1;
    // Where the child may report to (its fd 3), when asked for.
    int readFd = -1;

    // The exit status, or -signal when it was killed.
    int wait() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (readFd >= 0) ::close(readFd);
        readFd = -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
};

// Starts this test binary again with `role` and `environment` added; its
// test output goes to /dev/null. With `withPipe`, the child's fd 3 is the
// write end of a pipe the parent reads from `readFd`.
inline ChildProcess spawnSelf(const std::string& role, const std::map<std::string, std::string>& environment,
                              bool withPipe = false) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto name = entry.substr(0, entry.find('='));
        if (name != kChildRoleVariable && !environment.count(name)) env.push_back(entry);
    }
    env.push_back(std::string(kChildRoleVariable) + "=" + role);
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<char*> argv{const_cast<char*>(self.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    int fds[2] = {-1, -1};
    if (withPipe) {
        if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    }
    ChildProcess child;
    int rc = posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (withPipe) {
        ::close(fds[1]);
        child.readFd = fds[0];
    }
    if (rc != 0) ADD_FAILURE() << "could not start " << self << ": " << rc;
    return child;
}

// Runs a child to its end and returns its exit status.
inline int runSelf(const std::string& role, const std::map<std::string, std::string>& environment) {
    auto child = spawnSelf(role, environment);
    return child.pid > 0 ? child.wait() : -1;
}

}  // namespace sorven::test
