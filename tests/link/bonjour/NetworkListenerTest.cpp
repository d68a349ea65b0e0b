/*
 * Runs a network listener end to end on loopback and checks what it registers with Avahi, whom it
 * lets in and which states it reports. The usual path is the fixture's service type into
 * startListening, then the listener's name and port back out, which lead avahi-browse, a browser
 * or a plain client to it. Handlers and subscriptions write into locals kept under a mutex or in
 * atomics, and the test body polls those until they hold the awaited result. Handlers and
 * subscriptions are set up before the start, so that early connections and states are not missed.
 */
#include <gtest/gtest.h>

#include <asio/read.hpp>
#include <atomic>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/link/bonjour/NetworkBrowser.h"
#include "kit/link/bonjour/NetworkListener.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "link/transport/LoopbackLinks.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

class NetworkListenerTest : public ::testing::Test {
protected:
    // The constants have to be configured before the service type is read from them.
    void SetUp() override {
        test::configureConstantsForTests();
        type = Constants::conditionalConstants().BonjourTCPServiceType;
    }

    // Starts `listener` on loopback and waits until its service is registered.
    void startAndRegister(NetworkListener& listener) {
        listener.startListening(type, test::loopbackParameters(test::bodyBudget()));
        // A listener can be ready and have a port while it has no name, as when no daemon is
        // reachable, so the wait asks for the name too. Tests dereference both afterwards.
        ASSERT_TRUE(test::eventually([&] { return listener.localEndpointName() && listener.port(); }, 15s));
        ASSERT_EQ(listener.listenerState(), ListenerState::ready());
    }

    std::string type;
};

// The whole phone path on loopback: the service shows up in avahi-browse,
// the phone-side browser finds it, connects, and a request is answered.
TEST_F(NetworkListenerTest, PhoneFindsTheServiceAndExchangesMessages) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    NetworkListener listener;
    std::mutex mutex;
    // Holds a reference to the server side of the connection after the handler's own pointer is
    // gone.
    std::vector<std::shared_ptr<TCPNetworkConnection>> accepted;
    listener.setNewConnectionHandler([&](asio::ip::tcp::socket socket) {
        auto link =
            std::make_shared<TCPNetworkConnection>(std::move(socket), test::loopbackParameters(test::bodyBudget()));
        {
            // The lock covers the push alone and is released before start runs.
            std::lock_guard lock(mutex);
            accepted.push_back(link);
        }
        link->start();
    });
    startAndRegister(listener);
    const std::string name = *listener.localEndpointName();
    const int port = *listener.port();

    std::optional<test::BrowsedService> browsed;
    // Each poll overwrites browsed, so the entry that ends the wait is the one compared below. The
    // lookup goes by port, which leaves the name as an independent check.
    ASSERT_TRUE(test::eventually([&] { return (browsed = test::browsedOnPort(type, port)).has_value(); }, 15s));
    EXPECT_EQ(browsed->name, name);
    EXPECT_EQ(browsed->interface, "lo");
    // The service is announced on lo for both IP versions; whichever
    // resolves first is listed, and the listener takes both.
    EXPECT_TRUE(browsed->address == "127.0.0.1" || browsed->address == "::1") << browsed->address;

    // The filter lets loopback interfaces through, which is where this service is announced.
    NetworkBrowser browser([](const NetworkInterface& i) { return i.isLoopback(); });
    browser.startBrowsing();
    std::optional<NetworkBrowser::Result> found;
    ASSERT_TRUE(test::eventually(
        [&] {
            // Other services of the type may be listed as well, so the match is by the name the
            // listener registered.
            for (const auto& r : browser.discoveredServices())
                if (r.endpoint.name() == name) found = r;
            return found.has_value();
        },
        15s));
    const auto resolved = found->endpoint.address();
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->first == "127.0.0.1" || resolved->first == "::1") << resolved->first;
    EXPECT_EQ(resolved->second, port);
    EXPECT_EQ(found->endpoint.interfaceName(), "lo");

    // The phone gets the browser's endpoint rather than a literal address, so the connection
    // depends on what discovery delivered.
    auto phone = std::make_shared<TCPNetworkConnection>(found->endpoint, test::bodyBudget());
    // Attached before start, so the change to ready cannot slip by unrecorded.
    test::StateRecorder states(*phone);
    phone->start();
    std::atomic<bool> answered{false};
    // The message is handed over right after start, with no wait for ready. An error in the
    // completion leaves answered false, so a failed send shows up as a timeout of the wait below.
    phone->send(FileData(ByteBuffer::copy(std::string_view("frame")), "a.mp4", 5),
                [&](const std::optional<NetworkError>& e) { answered = !e.has_value(); });
    ASSERT_TRUE(test::eventually([&] { return answered.load(); }));
    EXPECT_TRUE(states.saw(NetworkConnectionState::Kind::ready));
    std::lock_guard lock(mutex);
    // One phone makes one link: neither the browsing nor the two addresses of lo may add another.
    EXPECT_EQ(accepted.size(), 1u);
}

// Two listeners of one type cannot share a name: the second takes Avahi's
// alternative name and registers under that.
TEST_F(NetworkListenerTest, NameCollisionTakesTheAlternativeName) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    NetworkListener first, second;
    // The first listener is fully registered before the second starts, which settles which of them
    // meets the collision.
    startAndRegister(first);
    startAndRegister(second);
    EXPECT_NE(*first.localEndpointName(), *second.localEndpointName());
    // Looking up each port and comparing names shows that the daemon announces the name the
    // listener itself reports, for the renamed one too.
    for (auto* listener : {&first, &second}) {
        std::optional<test::BrowsedService> browsed;
        ASSERT_TRUE(test::eventually(
            [&] { return (browsed = test::browsedOnPort(type, *listener->port())).has_value(); }, 15s));
        EXPECT_EQ(browsed->name, *listener->localEndpointName());
    }
}

// Starting again replaces the listener: the old one is cancelled (and says
// so), the new one accepts on a port of its own.
TEST_F(NetworkListenerTest, StartingAgainReplacesTheListener) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    NetworkListener listener;
    std::mutex mutex;
    std::vector<ListenerState> states;
    // Subscribed before the first start, so that the recorded sequence begins with setup.
    auto sub = listener.listenerStatePublisher().sink([&](const std::optional<ListenerState>& s) {
        std::lock_guard lock(mutex);
        if (s) states.push_back(*s);
    });
    startAndRegister(listener);
    auto firstPort = *listener.port();

    // Called directly because the wait in startAndRegister could be met by the name and port of
    // the listener being replaced.
    listener.startListening(type, test::loopbackParameters(test::bodyBudget()));
    // An empty port also differs from firstPort, so this wait does not yet prove that the new
    // listener is up. The wait for five states does.
    ASSERT_TRUE(test::eventually([&] { return listener.port() != firstPort; }));
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        // Two starts give setup and ready twice with one cancelled between them, five in all. With
        // "at least", a surplus state ends the wait and then fails the comparison.
        return states.size() >= 5;
    }));
    {
        std::lock_guard lock(mutex);
        std::vector<ListenerState> expected{ListenerState::setup(), ListenerState::ready(), ListenerState::cancelled(),
                                            ListenerState::setup(), ListenerState::ready()};
        EXPECT_EQ(states, expected);
    }
    asio::ip::tcp::socket probe(WorkerPool::shared().context());
    std::error_code ec;
    // Refusal on the old port shows that its socket is really closed and not just forgotten. The
    // error code overload returns the refusal as a value instead of throwing.
    probe.connect({asio::ip::make_address("127.0.0.1"), firstPort}, ec);
    EXPECT_EQ(ec, asio::error::connection_refused);
    ASSERT_TRUE(test::eventually([&] { return test::browsedOnPort(type, *listener.port()).has_value(); }, 15s));
}

TEST_F(NetworkListenerTest, WithoutAHandlerAcceptedSocketsAreClosed) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    NetworkListener listener;
    startAndRegister(listener);
    auto client = test::rawClient(*listener.port());
    char byte;
    std::error_code ec;
    // The client sends nothing and blocks until the server acts. An orderly close arrives as eof,
    // while a reset or a received byte would give a different result and fail the test.
    asio::read(client, asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
}

TEST_F(NetworkListenerTest, UnusableLocalEndpointIsReported) {
    test::configureConstantsForTests();
    std::vector<std::string> errors;
    std::mutex mutex;
    auto logs = Log::logs().sink([&](const Log::Entry& e) {
        std::lock_guard lock(mutex);
        if (e.level == Log::Level::error) errors.push_back(e.message);
    });
    NetworkListener listener;
    // A counter rather than a flag, so that a failure published twice is caught by the last check.
    std::atomic<int> failures{0};
    auto failed = listener.startFailurePublisher().sink([&](const std::error_code&) { ++failures; });
    auto parameters = test::loopbackParameters(test::bodyBudget());
    // The host is text that cannot be parsed as an address, so the start fails before there is
    // anything to listen on.
    parameters.requiredLocalEndpoint = NetworkEndpoint::hostPort("not an address", 0);
    listener.startListening(type, parameters);
    // The error is logged first, then the failure is published.
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return !errors.empty() && failures > 0;
    }));
    std::lock_guard lock(mutex);
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test. What follows the prefix is left open.
    EXPECT_EQ(errors[0].rfind("Failed to create NWListener with error: ", 0), 0u) << errors[0];
    EXPECT_FALSE(listener.listenerState().has_value());
    EXPECT_FALSE(listener.port().has_value());
    EXPECT_EQ(failures, 1);
}

// With no daemon to reach (not even its bus), phones that know the address
// still get in; the listener says once that it waits for the daemon.
TEST_F(NetworkListenerTest, WithoutADaemonTheListenerStillAccepts) {
    test::configureConstantsForTests();
    test::TempDir dir;
    // Set before the listener starts, so that its bus connection is directed at a path in a fresh
    // temporary directory where no socket exists.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    std::vector<std::string> warnings;
    std::mutex mutex;
    auto logs = Log::logs().sink([&](const Log::Entry& e) {
        std::lock_guard lock(mutex);
        if (e.level == Log::Level::warning) warnings.push_back(e.message);
    });
    NetworkListener listener;
    std::atomic<int> accepted{0};
    // The handler takes the socket by value and drops it on return, so a connection is counted and
    // then closed.
    listener.setNewConnectionHandler([&](asio::ip::tcp::socket) { ++accepted; });
    listener.startListening(type, test::loopbackParameters(test::bodyBudget()));
    ASSERT_TRUE(test::eventually([&] { return listener.port().has_value(); }));
    auto client = test::rawClient(*listener.port());
    EXPECT_TRUE(test::eventually([&] { return accepted == 1; }));
    // Ready means that connections are accepted. It does not promise a registration, hence the
    // missing name next to it.
    EXPECT_EQ(listener.listenerState(), ListenerState::ready());
    EXPECT_FALSE(listener.localEndpointName());
    std::lock_guard lock(mutex);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("phones can connect by address"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace sorven
