/*
 * Starts a program with posix_spawnp, gathers its output through a pipe and waits for it to exit,
 * all against one deadline set once the program has started. The read loop ends at the end of
 * output, on an error or at the deadline; the exit wait then polls for the time left. A time-out
 * in either phase leads to the same ending, where the process group is killed and the child
 * reaped.
 */
#include "kit/core/diagnostics/TimedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "kit/platform/FileDescriptor.h"

extern char** environ;

namespace sorven {

namespace {

int remainingMilliseconds(Instant deadline) {
    // The clamp keeps a passed deadline from going negative, which poll takes as no time limit.
    // Waits longer than 60 seconds are covered by the read loop polling again.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - MonotonicTime::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

std::optional<TimedProcess::Result> TimedProcess::run(const std::string& program,
                                                      const std::vector<std::string>& arguments, Duration timeout,
                                                      std::size_t outputLimit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate on standard output does not carry the close-on-exec flag, so it is the one
    // pipe end the program keeps.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so a time-out also ends whatever the program started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // The mask above was copied while the set was empty. The set is reused here to restore the
    // default for SIGPIPE, since an ignored signal stays ignored across exec.
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::nullopt;
    // Must close before reading: while the parent holds a write end, the pipe never reports the
    // end of output.
    writeEnd.reset();

    const Instant deadline = MonotonicTime::now() + timeout;
    Result result;
    char buffer[4096];
    for (;;) {
        pollfd watch{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&watch, 1, remainingMilliseconds(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (MonotonicTime::now() >= deadline || ready < 0) {
                result.timedOut = ready == 0;
                break;
            }
            continue;
        }
        const ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;  // end of output
        // Output past the limit is still read and thrown away, so the program does not block on a
        // full pipe. With a limit of 10 and 8 bytes held, a read of 5 adds 2.
        const std::size_t room = outputLimit - std::min(outputLimit, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(count)));
    }
    readEnd.reset();

    // The output is complete; give the program what is left of its time to exit.
    int status = 0;
    pid_t waited = 0;
    while (!result.timedOut && (waited = ::waitpid(pid, &status, WNOHANG)) == 0) {
        if (MonotonicTime::now() >= deadline) {
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (waited < 0 && !result.timedOut) return result;  // reaped elsewhere (SIGCHLD ignored by the host)
    if (result.timedOut) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        // Collecting the killed child leaves no zombie; an interrupted wait is retried.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exitStatus = -1;
        return result;
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace sorven
