/*
 * Exercises NetworkBrowser, and the resolver behind links opened by service name, against real
 * NetworkListener registrations on an avahi-daemon confined to loopback. A test registers a
 * listener, waits until it has both a name and a port, and then looks for that port among the
 * services a browser has found. Daemon, browser and listener work asynchronously, so nearly every
 * expectation is polled with a time limit. The fixture holds the service type that the listeners
 * register and the results are compared with.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "kit/core/Constants.h"
#include "kit/link/bonjour/BonjourServiceResolver.h"
#include "kit/link/bonjour/NetworkBrowser.h"
#include "kit/link/bonjour/NetworkListener.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "link/transport/LoopbackLinks.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

class NetworkBrowserTest : public ::testing::Test {
protected:
    // The constants have to be configured before the service type is read from them.
    void SetUp() override {
        test::configureConstantsForTests();
        type = Constants::conditionalConstants().BonjourTCPServiceType;
    }

    // Returns a listener that is already registered, so callers can read its name and port
    // straight away. The wait is checked with EXPECT because gtest's ASSERT macros need a function
    // returning void. The caller owns the listener, and destroying it withdraws the service.
    std::unique_ptr<NetworkListener> registeredListener() {
        auto listener = std::make_unique<NetworkListener>();
        listener->startListening(type, test::loopbackParameters(test::bodyBudget()));
        EXPECT_TRUE(test::eventually([&] { return listener->localEndpointName() && listener->port(); }, 15s));
        return listener;
    }

    // Services are told apart by port because other tests may have registered theirs with the same
    // daemon. A result that carries no address yet is passed over, so finding one also means that
    // its address is known.
    static std::optional<NetworkBrowser::Result> findOnPort(const NetworkBrowser& browser, std::uint16_t port) {
        for (const auto& r : browser.discoveredServices())
            if (r.endpoint.address() && r.endpoint.address()->second == port) return r;
        return std::nullopt;
    }

    std::string type;
};

// Only services seen on an acceptable interface are listed; by default that
// is Wi-Fi, which the loopback interface is not.
TEST_F(NetworkBrowserTest, ListsOnlyServicesOnAcceptableInterfaces) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    auto listener = registeredListener();
    auto port = *listener->port();

    NetworkBrowser wifiOnly;
    NetworkBrowser loopback([](const NetworkInterface& i) { return i.isLoopback(); });
    std::atomic<int> wifiOnlyUpdates{0};
    // Subscribed before browsing starts so that no update is missed. The first value is dropped
    // because one delivered on subscribing would satisfy the wait below before the browser had
    // seen anything.
    auto sub = wifiOnly.discoveredServicesPublisher().dropFirst().sink([&](const auto&) { ++wifiOnlyUpdates; });
    wifiOnly.startBrowsing();
    loopback.startBrowsing();

    std::optional<NetworkBrowser::Result> found;
    // The predicate stores what it finds, so the checks below look at the very result that ended
    // the wait, not at a later lookup that might differ.
    ASSERT_TRUE(test::eventually([&] { return (found = findOnPort(loopback, port)).has_value(); }, 15s));
    EXPECT_EQ(found->endpoint.name(), listener->localEndpointName());
    EXPECT_EQ(found->endpoint.serviceType(), type);
    ASSERT_EQ(found->interfaces.size(), 1u);
    EXPECT_TRUE(found->interfaces[0].isLoopback());
    // The Wi-Fi browser has seen the same services by now, and kept none.
    ASSERT_TRUE(test::eventually([&] { return wifiOnlyUpdates > 0; }, 15s));
    EXPECT_TRUE(wifiOnly.discoveredServices().empty());
}

// A service that goes away leaves the list; one that comes back returns.
TEST_F(NetworkBrowserTest, FollowsServicesComingAndGoing) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    NetworkBrowser browser([](const NetworkInterface& i) { return i.isLoopback(); });
    std::atomic<int> publications{0};
    auto sub = browser.discoveredServicesPublisher().sink([&](const auto&) { ++publications; });
    browser.startBrowsing();

    auto listener = registeredListener();
    auto port = *listener->port();
    ASSERT_TRUE(test::eventually([&] { return findOnPort(browser, port).has_value(); }, 15s));
    // Destroying the listener is what takes the service away; the browser is not told by any other
    // means.
    listener.reset();
    EXPECT_TRUE(test::eventually([&] { return !findOnPort(browser, port).has_value(); }, 15s));

    // The new listener may get a different port, so the search uses its own port and not the
    // earlier one.
    auto again = registeredListener();
    EXPECT_TRUE(test::eventually([&] { return findOnPort(browser, *again->port()).has_value(); }, 15s));
    // Appearing, leaving and returning need at least one publication each. It is a lower bound
    // since the list may be published more often, for instance on subscribing.
    EXPECT_GE(publications.load(), 3);
}

// A second start replaces the browse, and the new one finds what is there.
TEST_F(NetworkBrowserTest, StartingAgainBrowsesAfresh) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    auto listener = registeredListener();
    NetworkBrowser browser([](const NetworkInterface& i) { return i.isLoopback(); });
    browser.startBrowsing();
    ASSERT_TRUE(test::eventually([&] { return findOnPort(browser, *listener->port()).has_value(); }, 15s));
    browser.startBrowsing();
    // The restart need not be complete when startBrowsing returns, so the count is polled. Waiting
    // for it first puts the final search after the second browse has begun.
    EXPECT_TRUE(test::eventually([&] { return browser.browseCount() == 2; }));
    EXPECT_TRUE(test::eventually([&] { return findOnPort(browser, *listener->port()).has_value(); }, 15s));
}

// A link opened to a service by name finds it through the resolver.
TEST_F(NetworkBrowserTest, LinkToAServiceByNameResolvesIt) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    auto listener = registeredListener();
    std::atomic<int> accepted{0};
    std::vector<std::shared_ptr<TCPNetworkConnection>> links;
    std::mutex mutex;
    // The handler may run on another thread than the test, hence the mutex around the list and the
    // atomic counter. The list keeps each accepted link alive after the handler returns; without
    // it the last reference would go with the local variable.
    listener->setNewConnectionHandler([&](asio::ip::tcp::socket socket) {
        auto link =
            std::make_shared<TCPNetworkConnection>(std::move(socket), test::loopbackParameters(test::bodyBudget()));
        link->start();
        std::lock_guard lock(mutex);
        links.push_back(link);
        ++accepted;
    });

    auto resolver = std::make_shared<BonjourServiceResolver>();
    // Only a name, type and domain are given, no address or port, so the link cannot become ready
    // unless the resolver supplies them.
    auto service = NetworkEndpoint::service(*listener->localEndpointName(), type, "local");
    auto phone = std::make_shared<TCPNetworkConnection>(service, test::bodyBudget(), resolver);
    // The recorder is attached before start so that early state changes are not lost.
    test::StateRecorder states(*phone);
    phone->start();
    ASSERT_TRUE(states.waitFor(NetworkConnectionState::Kind::ready, 15s));
    // The system completes a TCP handshake before the application accepts the socket, so the phone
    // can be ready a moment before the handler has run.
    EXPECT_TRUE(test::eventually([&] { return accepted == 1; }));

    // The random UUID makes sure that no registered service has this name.
    auto missing = std::make_shared<TCPNetworkConnection>(
        NetworkEndpoint::service("No Such Service " + makeUuidString(), type, "local"), test::bodyBudget(), resolver);
    test::StateRecorder missingStates(*missing);
    missing->start();
    // A name that cannot be resolved leaves the link waiting and does not make it ready. It stays
    // usable enough to be cancelled, and the cancellation has to be reported as a state of its
    // own.
    EXPECT_TRUE(missingStates.waitFor(NetworkConnectionState::Kind::waiting, 15s));
    EXPECT_FALSE(missingStates.saw(NetworkConnectionState::Kind::ready));
    missing->cancel();
    EXPECT_TRUE(missingStates.waitFor(NetworkConnectionState::Kind::cancelled));
}

}  // namespace
}  // namespace sorven
