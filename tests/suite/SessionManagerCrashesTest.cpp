// The test services count their session manager's crashes exactly, as
// scripts/test reports them at the end of every run and decides its reruns
// on them: a death by a signal no test sent counts, a stop a test makes on
// purpose (restartSessionManager, or any signal it notes first) does not.
// On a PipeWire and WirePlumber of the test's own, started and stopped by
// the same service scripts scripts/test sources, so the run's own session
// manager is never put through a crash.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "support/FreshSessionManager.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets an environment variable while it lives, then puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The services' PipeWire and its restarted WirePlumber, in a folder of the
// test's own, as scripts/test starts them; stopped when the object goes.
class ServicesPipeWire {
public:
    explicit ServicesPipeWire(const fs::path& folder) : folder_(folder) {
        // Sourced by a shell whose output nobody reads: the daemons it
        // leaves behind hold whatever it had open. What it exports comes
        // back in a file.
        const auto started = folder_ / "started";
        test::writeFile(folder_ / "start.sh",
                        "export SORVEN_TEST_TMP='" + folder_.string() +
                            "'\nsource '" SORVEN_SOURCE_DIR
                            "/scripts/services/pipewire.start'\n"
                            "printf '%s\\n%s\\n' \"$PIPEWIRE_RUNTIME_DIR\" \"$SORVEN_TEST_SESSION_MANAGER_STOPS\" >'" +
                            started.string() + "'\n");
        test::shellOutput("bash '" + (folder_ / "start.sh").string() + "' >/dev/null 2>&1 </dev/null");
        std::istringstream exported(test::readFile(started));
        std::getline(exported, runtime);
        std::getline(exported, stops);
    }
    ~ServicesPipeWire() {
        test::writeFile(folder_ / "stop.sh", "export SORVEN_TEST_TMP='" + folder_.string() +
                                                 "'\nsource '" SORVEN_SOURCE_DIR "/scripts/services/pipewire.stop'\n");
        test::shellOutput("bash '" + (folder_ / "stop.sh").string() + "' >/dev/null 2>&1");
    }
    ServicesPipeWire(const ServicesPipeWire&) = delete;
    ServicesPipeWire& operator=(const ServicesPipeWire&) = delete;

    bool serving() const { return !runtime.empty() && !stops.empty(); }
    int crashes() const {
        return std::atoi(
            test::shellOutput("'" SORVEN_SOURCE_DIR "/scripts/wireplumber-crashes' '" + folder_.string() + "'")
                .c_str());
    }
    std::string log() const { return test::readFile(folder_ / "pipewire" / "wireplumber.log"); }
    // Whether the session manager's end `pid` is logged and a new one serves.
    bool replaced(pid_t pid) const {
        return test::eventually(
            [&] {
                const auto now = test::sessionManagersOfThisRun();
                return log().find("wireplumber " + std::to_string(pid) + " ") != std::string::npos && now.size() == 1 &&
                       now.front() != pid;
            },
            2min);
    }

    std::string runtime, stops;

private:
    fs::path folder_;
};

TEST(SessionManagerCrashes, ASignalNoTestSentCountsAndAStopOnPurposeDoesNot) {
    SORVEN_REQUIRE_SERVICE(
        !test::shellOutput("command -v pipewire wireplumber pw-cli dbus-daemon | wc -l").starts_with("4"), "pipewire");
    test::TempDir dir;
    ServicesPipeWire services(dir.path());
    ASSERT_TRUE(services.serving()) << "the services' PipeWire did not come up:\n" << services.log();
    const ScopedVariable runtime("PIPEWIRE_RUNTIME_DIR", services.runtime);
    const ScopedVariable stops("SORVEN_TEST_SESSION_MANAGER_STOPS", services.stops);
    const auto current = [] {
        const auto now = test::sessionManagersOfThisRun();
        return now.size() == 1 ? now.front() : pid_t{-1};
    };

    // A fresh session manager, as the tests that need one take it.
    pid_t pid = current();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::restartSessionManager(std::chrono::seconds(120))) << services.log();
    ASSERT_TRUE(services.replaced(pid)) << services.log();
    EXPECT_EQ(services.crashes(), 0) << services.log();

    // A stop on purpose by a signal WirePlumber cannot handle: a death by a
    // signal, and still no crash, since the test noted it first.
    pid = current();
    ASSERT_GT(pid, 0);
    test::stopSessionManagerOnPurpose(pid, SIGKILL);
    ASSERT_TRUE(services.replaced(pid)) << services.log();
    EXPECT_EQ(services.crashes(), 0) << services.log();

    // The crash the counting is for, and the same signal nobody noted.
    for (const int signal : {SIGSEGV, SIGKILL}) {
        pid = current();
        ASSERT_GT(pid, 0);
        ::kill(pid, signal);
        ASSERT_TRUE(services.replaced(pid)) << services.log();
    }
    EXPECT_EQ(services.crashes(), 2) << services.log();
    EXPECT_NE(services.log().find("crashed by SIGSEGV"), std::string::npos) << services.log();
}

}  // namespace
}  // namespace sorven
