// A Secret Service a test owns: a session bus of its own that starts no
// service on demand (so a keyring is there only while the test runs one,
// and never one on the user's own files), and gnome-keyring on it, which
// the test may stop and start again on the same keyring files, its login
// collection unlocked each time, as a desktop's keyring comes back after a
// crash. Everything ends with the objects.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace sorven::test {

// Whether `name` has an owner on the bus at `address`.
inline bool busNameHasOwner(const std::string& address, const std::string& name) {
    return shellOutput("DBUS_SESSION_BUS_ADDRESS='" + address +
                       "' dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                       "org.freedesktop.DBus.NameHasOwner string:" +
                       name + " 2>/dev/null")
               .find("boolean true") != std::string::npos;
}

// A session bus at `folder`/bus that lets anyone talk to anyone and
// activates nothing; its pid and address once it runs.
class QuietSessionBus {
public:
    explicit QuietSessionBus(const std::filesystem::path& folder) {
        const auto config = folder / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << (folder / "bus").string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                                 "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                                 "own=\"*\"/></policy></busconfig>\n";
        long pid = 0;
        if (FILE* daemon = ::popen(
                ("dbus-daemon --config-file='" + config.string() + "' --fork --print-pid=1 2>/dev/null").c_str(),
                "r")) {
            if (std::fscanf(daemon, "%ld", &pid) == 1) pid_ = static_cast<pid_t>(pid);
            ::pclose(daemon);
        }
        if (pid_ > 0) address_ = "unix:path=" + (folder / "bus").string();
    }
    ~QuietSessionBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    QuietSessionBus(const QuietSessionBus&) = delete;
    QuietSessionBus& operator=(const QuietSessionBus&) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // DBUS_SESSION_BUS_ADDRESS of the bus.
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// gnome-keyring's Secret Service on the bus at `busAddress`, its state in a
// folder of its own that outlives each run of the daemon.
class KeyringDaemon {
public:
    explicit KeyringDaemon(std::string busAddress) : busAddress_(std::move(busAddress)) {
        std::filesystem::create_directories(home_.path() / "home");
        std::filesystem::create_directories(home_.path() / "runtime");
        ::chmod((home_.path() / "runtime").c_str(), 0700);
    }
    ~KeyringDaemon() { stop(); }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Starts the daemon; true once it owns the Secret Service's name.
    bool start(Duration within = std::chrono::minutes(2)) {
        if (pid_ > 0) return true;
        int password[2];
        if (::pipe2(password, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, password[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (home_.path() / "daemon.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string home = (home_.path() / "home").string();
        std::vector<std::string> environment{"HOME=" + home,
                                             "XDG_DATA_HOME=" + home + "/.local/share",
                                             "XDG_CONFIG_HOME=" + home + "/.config",
                                             "XDG_CACHE_HOME=" + home + "/.cache",
                                             "XDG_RUNTIME_DIR=" + (home_.path() / "runtime").string(),
                                             "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                             "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = "/usr/bin/gnome-keyring-daemon";
        std::vector<std::string> arguments{program, "--foreground", "--unlock", "--components=secrets"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(password[0]);
        // Any non-empty password creates the login collection, or unlocks
        // the one the last run made, without a prompt; it is read to its end.
        static constexpr char kPassword[] = "sorven-test";
        [[maybe_unused]] auto written = ::write(password[1], kPassword, sizeof kPassword - 1);
        ::close(password[1]);
        return pid_ > 0 && eventually([&] { return busNameHasOwner(busAddress_, "org.freedesktop.secrets"); }, within);
    }

    // Ends the daemon and waits until it is gone from the bus.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        eventually([&] { return !busNameHasOwner(busAddress_, "org.freedesktop.secrets"); }, std::chrono::minutes(2));
    }

    bool running() const { return pid_ > 0; }
    // `command` run with this keyring's bus (secret-tool, ...).
    std::string onItsBus(const std::string& command) const {
        return shellOutput("DBUS_SESSION_BUS_ADDRESS='" + busAddress_ + "' " + command);
    }

private:
    std::string busAddress_;
    TempDir home_;
    pid_t pid_ = -1;
};

}  // namespace sorven::test
