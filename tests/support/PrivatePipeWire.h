// A PipeWire with WirePlumber of the test's own, which the test stops and
// starts again as a desktop restarts them (`systemctl --user restart
// pipewire`, an upgrade, a crash): what the test run's shared PipeWire
// (scripts/services/pipewire.start) must never be put through, since other
// tests use it meanwhile. Like that one: a private 0700 runtime folder, a
// session bus and home of its own, a dummy driver clocking the graph and no
// sound card. Its clients find it through `PIPEWIRE_RUNTIME_DIR`
// (`clientEnvironment`).
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::test {

class PrivatePipeWire {
public:
    explicit PrivatePipeWire(const std::filesystem::path& folder) : folder_(folder) {
        for (const char* sub : {"runtime", "home"}) std::filesystem::create_directories(folder_ / sub);
        ::chmod(folder_.c_str(), 0700);
        ::chmod((folder_ / "runtime").c_str(), 0700);
        std::istringstream bus(
            shellOutput(daemonVariables() + " dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        bus >> busAddress_ >> busPid_;
    }
    ~PrivatePipeWire() {
        stop();
        if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    }
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    std::string runtimeFolder() const { return (folder_ / "runtime").string(); }
    ToolProcess::Environment clientEnvironment() const { return {{"PIPEWIRE_RUNTIME_DIR", runtimeFolder()}}; }

    // Starts both daemons; true once the session manager serves (it has
    // published the "default" metadata its policy keeps), within `deadline`.
    bool start(Duration deadline) {
        if (busAddress_.empty()) return false;
        auto environment = daemonEnvironment();
        pipewire_ = std::make_unique<ToolProcess>("/usr/bin/env", std::vector<std::string>{"pipewire"}, environment);
        if (!eventually([&] { return std::filesystem::exists(folder_ / "runtime" / "pipewire-0"); }, deadline))
            return false;
        sessionManager_ =
            std::make_unique<ToolProcess>("/usr/bin/env", std::vector<std::string>{"wireplumber"}, environment);
        return eventually([&] { return servesDefaults(); }, deadline);
    }

    // Ends the session manager alone and starts it again, as a user who
    // restarts it or its unit after a crash does; true once the new one
    // serves.
    bool restartSessionManager(Duration deadline) {
        if (!pipewire_) return false;
        sessionManager_.reset();
        // Its "default" metadata goes with it; the new one's says it serves.
        if (!eventually([&] { return !servesDefaults(); }, deadline)) return false;
        sessionManager_ =
            std::make_unique<ToolProcess>("/usr/bin/env", std::vector<std::string>{"wireplumber"}, daemonEnvironment());
        return eventually([&] { return servesDefaults(); }, deadline);
    }

    // Ends both, the session manager first, as their units stop.
    void stop() {
        sessionManager_.reset();
        pipewire_.reset();
        std::error_code ignored;
        std::filesystem::remove(folder_ / "runtime" / "pipewire-0", ignored);
    }

private:
    // The session manager publishes the "default" metadata once its policy runs.
    bool servesDefaults() const {
        return shellOutput("PIPEWIRE_RUNTIME_DIR='" + runtimeFolder() + "' pw-cli ls Metadata 2>/dev/null")
                   .find("metadata.name = \"default\"") != std::string::npos;
    }

    ToolProcess::Environment daemonEnvironment() const {
        const auto home = folder_ / "home";
        return {{"HOME", home.string()},
                {"XDG_RUNTIME_DIR", runtimeFolder()},
                {"PIPEWIRE_RUNTIME_DIR", runtimeFolder()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"XDG_STATE_HOME", (home / ".local/state").string()},
                {"XDG_DATA_HOME", (home / ".local/share").string()},
                {"XDG_CACHE_HOME", (home / ".cache").string()},
                {"DBUS_SESSION_BUS_ADDRESS", busAddress_}};
    }
    std::string daemonVariables() const {
        std::string text = "env";
        for (const auto& [name, value] : daemonEnvironment())
            if (name != "DBUS_SESSION_BUS_ADDRESS") text += " " + name + "='" + value + "'";
        return text;
    }

    std::filesystem::path folder_;
    std::string busAddress_;
    pid_t busPid_ = 0;
    std::unique_ptr<ToolProcess> pipewire_;
    std::unique_ptr<ToolProcess> sessionManager_;
};

}  // namespace sorven::test
