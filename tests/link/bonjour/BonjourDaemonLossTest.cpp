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
#include "link/bonjour/PrivateAvahi.h"
#include "link/transport/LoopbackLinks.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

TEST(BonjourDaemonLossTest, ListenerAndBrowserStartOverWhenTheDaemonGoes) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    if (geteuid() != 0) GTEST_SKIP() << "a private avahi-daemon needs root";
    test::TempDir dir;
    test::PrivateAvahi avahi(dir.path());
    ASSERT_TRUE(avahi.start());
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
    listener.startListening(type, test::loopbackParameters(test::bodyBudget()));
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
