// Tunnels to a device port: the Connect step against a scripted daemon, the
// states around it, and the device side's accepted connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <asio/error.hpp>

#include "UsbmuxTestPeer.h"
#include "kit/link/usbmux/USBDeviceConnection.h"
#include "kit/link/usbmux/USBDeviceListener.h"
#include "kit/link/usbmux/UsbmuxdError.h"
#include "kit/platform/DispatchQueue.h"
#include "link/transport/TestBodyBudget.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using ConnectionState = USBDeviceConnection::State;
using test::Bytes;

// The fixture holds both ends of one tunnel: `daemon` listens on a socket in a temporary
// directory, `tunnel` connects to it, and `peer` is the daemon's end of that connection. A test
// calls startAndReadConnect(), writes frames on `peer` and compares what the handlers put into
// `states` and `frames`. Reports arrive on `queue` while the test body runs on its own thread, so
// a test waits on a recorder for what must happen, and drains `queue` before it claims that
// nothing more did.
class USBDeviceConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.listening());
        tunnel->setStateUpdateHandler([this](const ConnectionState& state) { states.add(state); });
        // A report without data is recorded as an empty entry, so it counts in `frames.size()` as
        // well.
        tunnel->setReceivedDataHandler([this](std::optional<ByteBuffer> data) {
            EXPECT_TRUE(queue->isCurrent());
            frames.add(data ? data->toVector() : Bytes{});
        });
    }
    void TearDown() override {
        tunnel->cancel();
        queue->sync([] {});  // late reports, before the recorders go
    }

    // Starts the tunnel and reads its Connect request.
    void startAndReadConnect() {
        tunnel->start(queue);
        // The daemon has been listening since its construction, so the tunnel can connect before
        // accept() is called.
        peer = daemon.accept();
        ASSERT_TRUE(peer.valid());
        auto request = peer.readFrame();
        ASSERT_TRUE(request);
        connect = PlistNode::parse(*request);
        ASSERT_TRUE(connect);
    }

    // The order of these members matters: the daemon's socket lies in `dir`, and the tunnel is
    // given the daemon's path. Destruction runs in reverse, so the recorders go before the tunnel
    // and its queue, which is why TearDown has to end all reporting first.
    test::TempDir dir;
    test::ScriptedDaemon daemon{(dir / "usbmuxd").string()};
    std::shared_ptr<DispatchQueue> queue = std::make_shared<DispatchQueue>("co.sorven.test.USBDeviceConnection");
    std::shared_ptr<USBDeviceConnection> tunnel =
        USBDeviceConnection::create(3, 62056, test::bodyBudget(), daemon.path());
    test::Recorder<ConnectionState> states;
    test::Recorder<Bytes> frames;
    test::PeerSocket peer;
    PlistNode connect;
};

TEST_F(USBDeviceConnectionTest, ConnectNamesTheDeviceAndTheSwappedPort) {
    EXPECT_EQ(tunnel->state(), ConnectionState::setup());
    EXPECT_EQ(tunnel->deviceID(), 3);
    EXPECT_EQ(tunnel->port(), 62056);
    startAndReadConnect();
    EXPECT_EQ(PlistNode::stringMember(connect.get(), "MessageType"), "Connect");
    EXPECT_EQ(PlistNode::integerMember(connect.get(), "DeviceID"), 3);
    // The port travels with its two bytes swapped: 62056 is 0xF268, swapped 0x68F2, which is
    // 26866. port() keeps the unswapped number.
    EXPECT_EQ(PlistNode::integerMember(connect.get(), "PortNumber"), 26866);
    ASSERT_TRUE(states.waitFor(1));
    // The first report is `preparing`; `setup`, the state before start(), can be read from state()
    // but is not reported.
    EXPECT_EQ(states.values()[0], ConnectionState::preparing());
}

TEST_F(USBDeviceConnectionTest, ResultZeroOpensTheTunnelAndOnlyLaterFramesArePassedOn) {
    startAndReadConnect();
    // Sent before the daemon agreed: refused at once, nothing written.
    test::Recorder<std::error_code> early;
    tunnel->send(ByteBuffer(Bytes{1}), [&](std::error_code error) { early.add(error); });
    // There is no wait here because the refusal has to reach the completion before send() returns.
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early.values()[0], USBDeviceConnection::Error::connectionCancelled);

    // The tunnel uses up the Result frame itself, so the first entry in `frames` must be the body
    // written after it.
    peer.writeFrame(test::resultXml(0));
    peer.writeFrame({0xAB, 0xCD});
    ASSERT_TRUE(frames.waitFor(1));
    EXPECT_EQ(frames.values()[0], (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(states.values(), (std::vector<ConnectionState>{ConnectionState::preparing(), ConnectionState::ready()}));

    test::Recorder<std::error_code> sent;
    tunnel->send(ByteBuffer(Bytes{7, 8}), [&](std::error_code error) {
        EXPECT_TRUE(queue->isCurrent());
        sent.add(error);
    });
    EXPECT_EQ(peer.readFrame(), (Bytes{7, 8})) << "the early send must not have been written";
    ASSERT_TRUE(sent.waitFor(1));
    EXPECT_FALSE(sent.values()[0]);
}

TEST_F(USBDeviceConnectionTest, ARefusedConnectFailsWithTheDaemonErrorAndReadsNoMore) {
    startAndReadConnect();
    peer.writeFrame(test::resultXml(2));
    // The tunnel may already be closed when this is written; PeerSocket::write then gives up
    // quietly. If the tunnel did read on, the body would show up in `frames`.
    peer.writeFrame({1});
    ASSERT_TRUE(states.waitFor(2));
    // Result number 2 is the reply that has to come out as deviceNotConnected.
    EXPECT_EQ(states.values()[1], ConnectionState::failed(UsbmuxdError::deviceNotConnected));
    EXPECT_TRUE(peer.closedByPeer());
    EXPECT_EQ(frames.size(), 0u);
    // Final: cancelling changes nothing and reports nothing.
    tunnel->cancel();
    // A report that must not come cannot be waited for, so the queue is drained before the state
    // and the count are checked.
    queue->sync([] {});
    EXPECT_EQ(tunnel->state(), ConnectionState::failed(UsbmuxdError::deviceNotConnected));
    EXPECT_EQ(states.size(), 2u);
}

TEST_F(USBDeviceConnectionTest, RepliesOtherThanResultAreIgnoredWhilePreparing) {
    startAndReadConnect();
    // The Attached message is a readable property list of another type, and 'x' is no property
    // list at all. Neither may end the wait for the Result behind them or reach the data handler.
    peer.writeFrame(test::attachedXml(test::deviceProperties(3)));
    peer.writeFrame({'x'});
    peer.writeFrame(test::resultXml(0));
    ASSERT_TRUE(states.waitFor(2));
    EXPECT_EQ(states.values()[1], ConnectionState::ready());
    EXPECT_EQ(frames.size(), 0u);
}

TEST_F(USBDeviceConnectionTest, ASecondStartDoesNothing) {
    startAndReadConnect();
    tunnel->start(queue);
    // Success here means running into the timeout, so it is kept short instead of the default five
    // seconds.
    EXPECT_FALSE(daemon.accept(std::chrono::milliseconds(200)).valid());
    queue->sync([] {});
    EXPECT_EQ(states.values(), std::vector<ConnectionState>{ConnectionState::preparing()});
}

TEST_F(USBDeviceConnectionTest, CancelClosesTheTunnelAndStaysCancelled) {
    startAndReadConnect();
    peer.writeFrame(test::resultXml(0));
    ASSERT_TRUE(states.waitFor(2));
    tunnel->cancel();
    ASSERT_TRUE(states.waitFor(3));
    EXPECT_EQ(states.values()[2], ConnectionState::cancelled());
    EXPECT_TRUE(peer.closedByPeer());
    queue->sync([] {});
    EXPECT_EQ(states.size(), 3u) << "the read the cancel aborted is not a failure";
    test::Recorder<std::error_code> sent;
    // As before the tunnel opened, a refused send completes inside the call, so the list can be
    // compared without a wait.
    tunnel->send(ByteBuffer(Bytes{1}), [&](std::error_code error) { sent.add(error); });
    EXPECT_EQ(sent.values(), std::vector<std::error_code>{USBDeviceConnection::Error::connectionCancelled});
}

TEST_F(USBDeviceConnectionTest, TheDaemonClosingTheTunnelFailsIt) {
    startAndReadConnect();
    // The reply is written before the close, so the tunnel becomes ready first and meets the end
    // of file afterwards. That gives three reports, with the failure at index 2.
    peer.writeFrame(test::resultXml(0));
    peer.close();
    ASSERT_TRUE(states.waitFor(3));
    EXPECT_EQ(states.values()[2], ConnectionState::failed(asio::error::eof));
}

TEST(USBDeviceConnectionAccepted, IsReadyAtOnceSendsNoConnectAndPassesTheFirstFrame) {
    std::error_code error;
    // Port 0 lets the system choose a free port; localPort() tells which one it was.
    auto listener = USBDeviceListener::create(0, test::bodyBudget(), error);
    ASSERT_TRUE(listener) << error.message();
    auto queue = std::make_shared<DispatchQueue>("co.sorven.test.USBDeviceListener");
    test::Recorder<std::shared_ptr<USBDeviceConnection>> accepted;
    listener->setNewConnectionHandler([&](std::shared_ptr<USBDeviceConnection> c) { accepted.add(std::move(c)); });
    listener->start(queue);

    // The daemon's side of a tunnel: a local TCP connection to the port.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener->localPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    test::PeerSocket peer(fd);
    // Nobody has started the connection yet, so these bytes have to be kept and delivered as the
    // first frame after start().
    peer.writeFrame({1, 2, 3});

    ASSERT_TRUE(accepted.waitFor(1));
    auto connection = accepted.values()[0];
    EXPECT_FALSE(connection->deviceID());
    EXPECT_FALSE(connection->port());
    EXPECT_EQ(connection->state(), ConnectionState::setup()) << "the owner starts it";
    test::Recorder<ConnectionState> states;
    test::Recorder<Bytes> frames;
    // Both handlers are set before start(), so that neither the first state nor the frame already
    // waiting is missed.
    connection->setStateUpdateHandler([&](const ConnectionState& s) { states.add(s); });
    connection->setReceivedDataHandler([&](std::optional<ByteBuffer> d) { frames.add(d ? d->toVector() : Bytes{}); });
    auto connectionQueue = std::make_shared<DispatchQueue>("co.sorven.test.accepted");
    connection->start(connectionQueue);
    ASSERT_TRUE(frames.waitFor(1));
    EXPECT_EQ(frames.values()[0], (Bytes{1, 2, 3}));
    // `ready` follows `preparing` although the peer never sent a Result.
    EXPECT_EQ(states.values(), (std::vector<ConnectionState>{ConnectionState::preparing(), ConnectionState::ready()}));

    connection->send(ByteBuffer(Bytes{4, 5}));
    EXPECT_EQ(peer.readFrame(), (Bytes{4, 5})) << "no Connect request comes first";
    connection->cancel();
    listener->cancel();
    // The handlers hold the local recorders by reference, so the last report is awaited and both
    // queues are drained before the test returns.
    ASSERT_TRUE(states.waitFor(3));
    EXPECT_EQ(states.values()[2], ConnectionState::cancelled());
    connectionQueue->sync([] {});
    queue->sync([] {});
}

}  // namespace
}  // namespace sorven
