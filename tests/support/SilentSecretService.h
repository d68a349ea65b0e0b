// A session bus of a test's own on which the Secret Service is a process
// that never answers (the Python script below, run by Debian's python3 with
// python3-gi): what a keyring waiting for a prompt nobody can answer looks
// like to its callers, which a test cannot drive otherwise. Both processes
// end with the object.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/PrivateKeyring.h"
#include "support/TestSupport.h"

namespace sorven::test {

class SilentSecretService {
public:
    // Owns org.freedesktop.secrets and takes every method call sent to it
    // without ever replying; prints "ready" once it owns the name.
    static constexpr const char* serviceScript = R"(
import sys

from gi.repository import Gio, GLib

held = []


def swallow(connection, message, incoming, *_):
    # Calls to us are kept and never answered; everything else goes on.
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
        held.append(message)
        return None
    return message


def main():
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    connection.add_filter(swallow)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name taken", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
)";

    SilentSecretService() : bus_(dir_.path()) {
        if (!bus_.running()) return;
        address_ = bus_.address();
        long pid = 0;
        const auto script = dir_ / "silent_secret_service.py";
        std::ofstream(script) << serviceScript;
        const std::string ready = (dir_ / "ready").string();
        const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' /usr/bin/python3 '" + script.string() +
                                    "' >'" + ready + "' 2>'" + (dir_ / "service.log").string() + "' & echo $!";
        if (FILE* shell = ::popen(command.c_str(), "r")) {
            if (std::fscanf(shell, "%ld", &pid) == 1) servicePid_ = static_cast<pid_t>(pid);
            ::pclose(shell);
        }
        running_ = servicePid_ > 0 && eventually(
                                          [&] {
                                              std::ifstream in(ready);
                                              std::string line;
                                              return std::getline(in, line) && line == "ready";
                                          },
                                          std::chrono::seconds(30));
    }
    ~SilentSecretService() {
        if (servicePid_ > 0) ::kill(servicePid_, SIGKILL);
    }
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    // False when the bus or the service could not start (see service.log).
    bool running() const { return running_; }
    // DBUS_SESSION_BUS_ADDRESS of the bus.
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    QuietSessionBus bus_;
    pid_t servicePid_ = -1;
    std::string address_;
    bool running_ = false;
};

}  // namespace sorven::test
