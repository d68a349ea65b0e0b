// A private system bus with an avahi-daemon of its own, started and stopped
// by the test that needs to (the recipe of scripts/services/avahi.start: the
// daemon lives in a network namespace whose only interface is a loopback of
// its own). Both live under `directory`, so the bus address is known before
// anything runs: a process can be pointed at a bus that does not exist yet.
// Needs root (namespaces).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace sorven::test {

class PrivateAvahi {
public:
    explicit PrivateAvahi(std::filesystem::path directory) : directory_(std::move(directory)) {}
    ~PrivateAvahi() {
        if (alive(daemonPid_)) ::kill(daemonPid_, SIGTERM);
        if (alive(busPid_)) ::kill(busPid_, SIGTERM);
    }
    PrivateAvahi(const PrivateAvahi&) = delete;
    PrivateAvahi& operator=(const PrivateAvahi&) = delete;

    // Where the bus listens, once started.
    std::string busAddress() const { return "unix:path=" + (directory_ / "avahi" / "system_bus_socket").string(); }

    // Starts the bus and the daemon; true once the daemon answers.
    bool start() {
        std::string script = std::string(SORVEN_SOURCE_DIR) + "/scripts/services/avahi.start";
        std::string hostName = "sorven-private-" + std::to_string(::getpid());
        std::istringstream out(run("SORVEN_TEST_TMP='" + directory_.string() + "' SORVEN_AVAHI_HOST_NAME=" + hostName +
                                   " bash -c 'source " + script +
                                   " >/dev/null 2>&1; echo $sorven_avahi_pid; echo $sorven_avahi_dbus_pid; "
                                   "echo ${SORVEN_TEST_AVAHI:-0}'"));
        std::string ready;
        out >> daemonPid_ >> busPid_ >> ready;
        return ready == "1";
    }

    // Lets clients on the bus reach the daemon, or refuses them as a
    // policy would (the bus rereads its configuration; the daemon runs on).
    // True once clients see the change.
    bool allowClients(bool allowed) {
        const auto config = directory_ / "avahi" / "dbus.conf";
        std::string text;
        {
            std::ifstream in(config);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string refusal =
            "<policy context=\"mandatory\"><deny send_destination=\"org.freedesktop.Avahi\" "
            "send_interface=\"org.freedesktop.Avahi.Server\"/></policy>";
        if (auto at = text.find(refusal); at != std::string::npos) text.erase(at, refusal.size());
        if (!allowed) text.insert(text.rfind("</busconfig>"), refusal);
        std::ofstream(config) << text;
        ::kill(busPid_, SIGHUP);
        const std::string probe = "DBUS_SYSTEM_BUS_ADDRESS='" + busAddress() +
                                  "' dbus-send --system --print-reply --dest=org.freedesktop.Avahi / "
                                  "org.freedesktop.Avahi.Server.GetState >/dev/null 2>&1";
        return eventually([&] { return (std::system(probe.c_str()) == 0) == allowed; }, std::chrono::seconds(10));
    }

    bool stopDaemon() {
        ::kill(daemonPid_, SIGTERM);
        return eventually([&] { return !alive(daemonPid_); }, std::chrono::seconds(10));
    }
    bool startDaemon() {
        std::string conf = (directory_ / "avahi" / "avahi-daemon.conf").string();
        std::string pid = run("DBUS_SYSTEM_BUS_ADDRESS='" + busAddress() +
                              "' bash -c 'unshare --mount --net sh -c \"ip link set lo up && "
                              "mount -t tmpfs sorven-avahi /run/avahi-daemon && exec avahi-daemon -f " +
                              conf + " --no-drop-root --no-chroot --no-rlimits\" >/dev/null 2>&1 & echo $!'");
        daemonPid_ = std::atoi(pid.c_str());
        return alive(daemonPid_);
    }

private:
    static bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }
    static std::string run(const std::string& command) {
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
        return output;
    }

    std::filesystem::path directory_;
    pid_t daemonPid_ = 0;
    pid_t busPid_ = 0;
};

}  // namespace sorven::test
