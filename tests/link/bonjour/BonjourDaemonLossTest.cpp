// Losing the Avahi daemon: the listener starts over (a new acceptor, a new
// daemon connection that waits for the daemon) and the browser browses
// afresh; once the daemon is back the service is registered and found again.
// The test runs a private bus and daemon of its own (the recipe of
// scripts/services/avahi.start: a network namespace with only a loopback
// interface), since it has to stop and restart them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>

#include "kit/core/Constants.h"
#include "kit/link/bonjour/NetworkBrowser.h"
#include "kit/link/bonjour/NetworkListener.h"
#include "kit/link/transport/TransportError.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "link/transport/LoopbackLinks.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

class PrivateAvahi {
public:
    PrivateAvahi() {
        std::string script = std::string(SORVEN_SOURCE_DIR) + "/scripts/services/avahi.start";
        std::string hostName = "sorven-loss-" + std::to_string(getpid());
        std::istringstream out(run("SORVEN_TEST_TMP='" + dir_.path().string() + "' SORVEN_AVAHI_HOST_NAME=" + hostName +
                                   " bash -c 'source " + script +
                                   " >/dev/null 2>&1; echo \"$DBUS_SYSTEM_BUS_ADDRESS\"; echo $sorven_avahi_pid; "
                                   "echo $sorven_avahi_dbus_pid; echo ${SORVEN_TEST_AVAHI:-0}'"));
        std::string ready;
        out >> busAddress_ >> daemonPid_ >> busPid_ >> ready;
        ready_ = ready == "1";
    }
    ~PrivateAvahi() {
        if (alive(daemonPid_)) kill(daemonPid_, SIGTERM);
        if (alive(busPid_)) kill(busPid_, SIGTERM);
    }

    bool ready() const { return ready_; }
    const std::string& busAddress() const { return busAddress_; }

    bool stopDaemon() {
        kill(daemonPid_, SIGTERM);
        return test::eventually([&] { return !alive(daemonPid_); }, 10s);
    }
    bool startDaemon() {
        std::string conf = (dir_ / "avahi" / "avahi-daemon.conf").string();
        std::string pid = run("DBUS_SYSTEM_BUS_ADDRESS='" + busAddress_ +
                              "' bash -c 'unshare --mount --net sh -c \"ip link set lo up && "
                              "mount -t tmpfs sorven-avahi /run/avahi-daemon && exec avahi-daemon -f " +
                              conf + " --no-drop-root --no-chroot --no-rlimits\" >/dev/null 2>&1 & echo $!'");
        daemonPid_ = std::atoi(pid.c_str());
        return alive(daemonPid_);
    }

private:
    test::TempDir dir_;
    std::string busAddress_;
    pid_t daemonPid_ = 0;
    pid_t busPid_ = 0;
    bool ready_ = false;
};

TEST(BonjourDaemonLossTest, ListenerAndBrowserStartOverWhenTheDaemonGoes) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    if (geteuid() != 0) GTEST_SKIP() << "a private avahi-daemon needs root";
    PrivateAvahi avahi;
    ASSERT_TRUE(avahi.ready());
    // This process's clients (and avahi-browse) talk to the private daemon.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress().c_str(), 1);
    const std::string type = Constants::conditionalConstants().BonjourTCPServiceType;

    NetworkListener listener;
    std::mutex mutex;
    std::vector<ListenerState> states;
    std::atomic<int> registrations{0};
    auto a = listener.listenerStatePublisher().sink([&](const std::optional<ListenerState>& s) {
        std::lock_guard lock(mutex);
        if (s) states.push_back(*s);
    });
    auto b = listener.localEndpointNamePublisher().dropFirst().sink([&](const auto&) { ++registrations; });
    listener.startListening(type, test::loopbackParameters());
    ASSERT_TRUE(test::eventually([&] { return registrations == 1 && listener.port(); }, 15s));
    auto firstPort = *listener.port();

    NetworkBrowser browser([](const NetworkInterface& i) { return i.isLoopback(); });
    browser.startBrowsing();
    auto browsedPort = [&](std::uint16_t port) {
        for (const auto& r : browser.discoveredServices())
            if (r.endpoint.address() && r.endpoint.address()->second == port) return true;
        return false;
    };
    ASSERT_TRUE(test::eventually([&] { return browsedPort(firstPort); }, 15s));

    ASSERT_TRUE(avahi.stopDaemon());
    ASSERT_TRUE(test::eventually([&] { return browser.browseCount() == 2; }, 15s));
    ASSERT_TRUE(test::eventually(
        [&] {
            std::lock_guard lock(mutex);
            return states.size() >= 6;
        },
        15s));
    {
        std::lock_guard lock(mutex);
        std::vector<ListenerState> expected{
            ListenerState::setup(),
            ListenerState::ready(),
            ListenerState::failed(make_error_code(TransportError::serviceDiscoveryLost)),
            ListenerState::cancelled(),
            ListenerState::setup(),
            ListenerState::ready()};
        EXPECT_EQ(states, expected);
    }
    auto secondPort = *listener.port();
    EXPECT_EQ(registrations, 1);

    ASSERT_TRUE(avahi.startDaemon());
    EXPECT_TRUE(test::eventually([&] { return registrations == 2; }, 20s));
    EXPECT_TRUE(test::eventually([&] { return test::browsedOnPort(type, secondPort).has_value(); }, 15s));
    EXPECT_TRUE(test::eventually([&] { return browsedPort(secondPort); }, 15s));
    EXPECT_EQ(browser.browseCount(), 2u);
}

}  // namespace
}  // namespace sorven
