// The test run's session manager (WirePlumber, which the test services keep
// running and start again whenever it ends) started afresh. After the
// application has run and ended on the same PipeWire, WirePlumber 0.4 at
// times keeps a stuck state: the nodes made next are never activated, so no
// stream is ever linked to them. A test whose own nodes must be linked
// starts from a fresh one.
#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace sorven::test {

// The WirePlumber processes serving this run's PipeWire.
inline std::vector<pid_t> sessionManagersOfThisRun() {
    std::vector<pid_t> found;
    const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!runtime) return found;
    const std::string ours = std::string("PIPEWIRE_RUNTIME_DIR=") + runtime;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command;
        std::getline(std::ifstream(entry.path() / "comm"), command);
        if (command != "wireplumber") continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == ours) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
    }
    return found;
}

// Sends `signal` to this run's WirePlumber `pid` as a stop on purpose: the
// test services count every death by a signal no test noted as a crash
// (scripts/services/pipewire.start), so the note is written first.
inline void stopSessionManagerOnPurpose(pid_t pid, int signal) {
    if (const char* stops = std::getenv("SORVEN_TEST_SESSION_MANAGER_STOPS"))
        std::ofstream(stops, std::ios::app) << pid << ' ' << signal << '\n';
    ::kill(pid, signal);
}

// Ends this run's WirePlumber and waits until a new one serves: a new
// process, and the "default" metadata it publishes once its policy runs.
// False when that does not happen within `deadline`.
inline bool restartSessionManager(std::chrono::seconds deadline) {
    const auto old = sessionManagersOfThisRun();
    if (old.empty()) return false;
    for (const pid_t pid : old) stopSessionManagerOnPurpose(pid, SIGTERM);
    const auto isOld = [&](pid_t pid) { return std::find(old.begin(), old.end(), pid) != old.end(); };
    return eventually(
        [&] {
            const auto now = sessionManagersOfThisRun();
            if (now.empty() || std::any_of(now.begin(), now.end(), isOld)) return false;
            return shellOutput("pw-cli ls Metadata 2>/dev/null").find("metadata.name = \"default\"") !=
                   std::string::npos;
        },
        deadline);
}

}  // namespace sorven::test
