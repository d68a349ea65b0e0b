// The device-side listener: loopback only, its states, and what happens to a
// connection nobody takes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <asio/error.hpp>

#include "UsbmuxTestPeer.h"
#include "kit/link/usbmux/USBDeviceConnection.h"
#include "kit/link/usbmux/USBDeviceListener.h"
#include "kit/platform/DispatchQueue.h"
#include "link/transport/TestBodyBudget.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using ListenerState = USBDeviceListener::State;

// Makes a blocking TCP connection and returns its descriptor, which the caller owns, or -1 on
// failure. The address must already be in network byte order, as htonl() and inet_addr() give it,
// while the port is in host order and is converted here. The tests wrap the result in a
// PeerSocket, whose valid() is then false for -1.
int connectTo(in_addr_t address, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Each test gets a listener on a port chosen by the system, with its states recorded from before
// the start. The listener is created in SetUp but started by the test through start(), because
// some checks concern the time before that. TearDown cancels it in any case and waits for the
// `cancelled` report, which therefore has to come from a listener that was never started and from
// one the test has already cancelled.
class USBDeviceListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code error;
        listener = USBDeviceListener::create(0, test::bodyBudget(), error);
        ASSERT_TRUE(listener) << error.message();
        listener->setStateUpdateHandler([this](const ListenerState& state) {
            // Once started, reports come on the listener's queue.
            if (started) {
                // A listener cancelled without a start still reports, but it was never given this
                // queue, hence the check on `started`.
                EXPECT_TRUE(queue->isCurrent());
            }
            states.add(state);
        });
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at its assertion, and then there is no listener to
        // cancel.
        if (!listener) return;
        listener->cancel();
        // The cancelled report, the last one, before the recorder goes.
        EXPECT_TRUE(test::eventually([&] {
            // The list is fetched once, so that the check for empty and the look at its last entry
            // concern the same values.
            const auto values = states.values();
            return !values.empty() && values.back() == ListenerState::cancelled();
        }));
        queue->sync([] {});
    }

    std::shared_ptr<DispatchQueue> queue = std::make_shared<DispatchQueue>("co.sorven.test.USBDeviceListener");
    void start() {
        // The flag is set before the listener starts, because its first report can arrive before
        // start() returns.
        started = true;
        listener->start(queue);
    }

    std::shared_ptr<USBDeviceListener> listener;
    bool started = false;
    test::Recorder<ListenerState> states;
};

TEST_F(USBDeviceListenerTest, ListensOnLoopbackOnlyAndReportsReady) {
    // port() gives back the number asked for, here 0, while localPort() gives the one the system
    // assigned, known even before the start.
    EXPECT_EQ(listener->port(), 0);
    EXPECT_NE(listener->localPort(), 0);
    EXPECT_EQ(listener->state(), ListenerState::setup());
    start();
    ASSERT_TRUE(states.waitFor(1));
    EXPECT_EQ(states.values()[0], ListenerState::ready());
    test::PeerSocket loopback(connectTo(htonl(INADDR_LOOPBACK), listener->localPort()));
    EXPECT_TRUE(loopback.valid());

    // Any address of this machine other than 127.0.0.1 must not reach it.
    // 127.0.0.2 is local too, but not the address the listener is bound to.
    test::PeerSocket other(connectTo(inet_addr("127.0.0.2"), listener->localPort()));
    EXPECT_FALSE(other.valid());
}

TEST_F(USBDeviceListenerTest, APortInUseCannotBeListenedOn) {
    std::error_code error;
    // The fixture's listener has not been started, so this also shows that create() itself takes
    // the port.
    auto second = USBDeviceListener::create(listener->localPort(), test::bodyBudget(), error);
    EXPECT_FALSE(second);
    EXPECT_EQ(error, asio::error::address_in_use);
}

TEST_F(USBDeviceListenerTest, AConnectionNobodyTakesIsLetGo) {
    start();
    test::PeerSocket peer(connectTo(htonl(INADDR_LOOPBACK), listener->localPort()));
    ASSERT_TRUE(peer.valid());
    // No new-connection handler is set, so the client does get its connection but soon finds it
    // closed.
    EXPECT_TRUE(peer.closedByPeer());
}

TEST_F(USBDeviceListenerTest, CancelIsReportedOnceAndStopsAccepting) {
    test::Recorder<std::shared_ptr<USBDeviceConnection>> accepted;
    listener->setNewConnectionHandler([&](std::shared_ptr<USBDeviceConnection> c) { accepted.add(std::move(c)); });
    start();
    ASSERT_TRUE(states.waitFor(1));
    listener->cancel();
    listener->cancel();
    ASSERT_TRUE(states.waitFor(2));
    queue->sync([] {});
    EXPECT_EQ(states.values(), (std::vector<ListenerState>{ListenerState::ready(), ListenerState::cancelled()}));
    test::PeerSocket late(connectTo(htonl(INADDR_LOOPBACK), listener->localPort()));
    // Two outcomes are fine: the connection is refused, or it is made and closed within half a
    // second. Only one that stays open fails.
    EXPECT_FALSE(late.valid() && !late.closedByPeer(std::chrono::milliseconds(500)));
    EXPECT_EQ(accepted.size(), 0u);
}

TEST_F(USBDeviceListenerTest, ItsStreamsCarryEveryEventAndASetHandlerReplacesTheOneBefore) {
    test::Recorder<ListenerState> streamStates;
    // Subscribed before the start, like the fixture's handler, so both can be compared entry by
    // entry at the end.
    auto stateWatch = listener->statePublisher().sink(streamStates.adder());
    test::Recorder<bool> seen;
    // Only whether a connection came is recorded, so this subscriber does not keep connections
    // alive.
    auto watch = listener->newConnectionPublisher().sink(
        [add = seen.adder()](const std::shared_ptr<USBDeviceConnection>& c) { add(c != nullptr); });
    test::Recorder<std::shared_ptr<USBDeviceConnection>> first, second;
    listener->setNewConnectionHandler([&](std::shared_ptr<USBDeviceConnection> c) { first.add(std::move(c)); });
    start();
    ASSERT_TRUE(states.waitFor(1));

    test::PeerSocket one(connectTo(htonl(INADDR_LOOPBACK), listener->localPort()));
    // The first connection must have been handed over before the handler is replaced, or it could
    // end up in `second`.
    ASSERT_TRUE(first.waitFor(1));
    listener->setNewConnectionHandler([&](std::shared_ptr<USBDeviceConnection> c) { second.add(std::move(c)); });
    test::PeerSocket two(connectTo(htonl(INADDR_LOOPBACK), listener->localPort()));
    ASSERT_TRUE(second.waitFor(1));
    queue->sync([] {});
    EXPECT_EQ(first.size(), 1u);
    // The stream reports both connections, whichever handler was set at the time.
    EXPECT_EQ(seen.values(), (std::vector<bool>{true, true}));
    EXPECT_EQ(streamStates.values(), states.values());
}

}  // namespace
}  // namespace sorven
