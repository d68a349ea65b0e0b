// The fixture of the end-to-end tests of the console tools: a private
// runtime directory, configuration and data folders for the tools, the
// runner (sorven-link) on a fresh Bonjour service type with the stand-in USB
// daemon's socket path, phones started as phone-sim processes, and the
// runner's status on demand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "support/TestSupport.h"

namespace sorven::test {

using nlohmann::json;

inline std::string tool(const char* name) { return (binaryDirectory() / name).string(); }

class LinkToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        configureConstantsForTests();
        std::filesystem::create_directories(dir / "run");
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        environment = {{"XDG_CONFIG_HOME", (dir / "config").string()},
                       {"XDG_DATA_HOME", (dir / "data").string()},
                       {"XDG_RUNTIME_DIR", (dir / "run").string()}};
    }

    // Starts the runner; with Bonjour, waits for its listener's port.
    void startLink(std::vector<std::string> extra = {}, bool waitForListener = true) {
        std::vector<std::string> args{"--socket", socketPath, "--usbmuxd", muxPath, "--service-type", serviceType};
        args.insert(args.end(), extra.begin(), extra.end());
        link = std::make_unique<ToolProcess>(tool("sorven-link"), args, environment);
        ASSERT_TRUE(link->running());
        if (!waitForListener) return;
        auto ready = link->waitFor(
            [](const json& e) { return e.value("event", "") == "listener" && e.value("state", "") == "ready"; });
        ASSERT_TRUE(ready) << "sorven-link did not listen";
        port = (*ready)["port"].get<int>();
    }

    std::unique_ptr<ToolProcess> startPhone(std::vector<std::string> args) {
        args.insert(args.end(), {"--service-type", serviceType});
        return std::make_unique<ToolProcess>(tool("phone-sim"), args, environment);
    }

    // The runner's next status report.
    json status() {
        auto from = link->lineCount();
        link->tell("status");
        auto report = link->waitForEvent("status", std::chrono::seconds(10), from);
        return report.value_or(json());
    }
    bool settlesTo(std::size_t links, std::size_t registered) {
        return eventually(
            [&] {
                auto s = status();
                return s.value("links", -1) == static_cast<int>(links) &&
                       s.value("registered", -1) == static_cast<int>(registered);
            },
            std::chrono::seconds(20));
    }

    // A "phones" report whose entries for `deviceID` use exactly these link kinds.
    static bool phonesAre(const json& event, const std::string& deviceID, std::multiset<std::string> kinds) {
        if (event.value("event", "") != "phones") return false;
        std::multiset<std::string> seen;
        for (const auto& phone : event["phones"])
            if (phone.value("deviceID", "") == deviceID) seen.insert(phone.value("link", ""));
        return seen == kinds;
    }

    TempDir dir;
    ToolProcess::Environment environment;
    std::string socketPath = (dir / "run" / "sorven" / "camera.socket").string();
    std::string muxPath = (dir / "usbmuxd").string();
    std::string serviceType = "_sl" + std::to_string(::getpid() % 100000) + "._tcp";
    std::unique_ptr<ToolProcess> link;
    int port = 0;
};

}  // namespace sorven::test
