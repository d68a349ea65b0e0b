// An X server of one test's own. The suite's shared test display carries
// the windows and the pointer of every X test running beside this one: a
// test whose check rests on where the pointer stays (a hover, a tooltip)
// cannot share it, since any neighbour's window or pointer move takes the
// hover away.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace sorven::test {

class PrivateXDisplay {
public:
    // `screen`: the size and depth of its one screen, as Xvfb reads it.
    explicit PrivateXDisplay(const std::string& screen = "1280x720x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb writes the display number it picked on fd 3 once it answers.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (pid_ > 0) readDisplayNumber(fds[0]);
        close(fds[0]);
    }
    ~PrivateXDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    PrivateXDisplay(const PrivateXDisplay&) = delete;
    PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;

    // ":N", or empty when the server did not come up.
    const std::string& name() const { return name_; }

private:
    void readDisplayNumber(int fd) {
        // A busy machine can take many seconds to start the server; the
        // pipe closes early if it dies.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string number;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 500) <= 0) continue;
            char c;
            if (read(fd, &c, 1) != 1) break;
            if (c == '\n') break;
            if (c >= '0' && c <= '9') number += c;
        }
        if (!number.empty()) name_ = ":" + number;
    }

    pid_t pid_ = -1;
    std::string name_;
};

// Moves this process (and what it starts) to an X server of its own, when
// the suite's test server runs: DISPLAY names the new one from here on.
// Called first in main, before anything connects; the server lives as long
// as what this returns. Nothing changes when there is no test server or
// the new one does not start.
inline std::unique_ptr<PrivateXDisplay> useOwnXDisplay() {
    if (!std::getenv("SORVEN_TEST_X11")) return nullptr;
    auto display = std::make_unique<PrivateXDisplay>();
    if (display->name().empty()) return nullptr;
    ::setenv("DISPLAY", display->name().c_str(), /*overwrite=*/1);
    return display;
}

// In a binary linked with tests/support/OwnXDisplay.cpp: the server it moved
// to before main, or null when it stayed where it was.
const PrivateXDisplay* ownXDisplay();

}  // namespace sorven::test
