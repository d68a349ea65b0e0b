// Frames on a real Unix-domain socket: how the byte stream is cut into
// messages, what a sender's parts become on the wire, and what ends a stream.
#include <gtest/gtest.h>

#include <thread>

#include "UsbmuxTestPeer.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/link/usbmux/UsbmuxdSocket.h"
#include "kit/platform/DispatchQueue.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using test::Bytes;

struct Received {
    std::optional<Bytes> frame;
    std::error_code error;
};

class UsbmuxdSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.listening());
        socket->start(queue, [this](std::error_code error) { started.add(error); });
        peer = daemon.accept();
        ASSERT_TRUE(peer.valid());
        ASSERT_TRUE(started.waitFor(1));
        ASSERT_FALSE(started.values()[0]);
    }
    void TearDown() override {
        socket->cancel();
        queue->sync([] {});  // late completions, before the recorders go
    }

    // Receives frames one after the other, as the daemon sessions do, until
    // an error ends the stream.
    void receiveAll() {
        socket->receive([this](std::optional<ByteBuffer> frame, std::error_code error) {
            received.add({frame ? std::optional<Bytes>(frame->toVector()) : std::nullopt, error});
            if (!error) receiveAll();
        });
    }

    test::TempDir dir;
    test::ScriptedDaemon daemon{(dir / "usbmuxd").string()};
    UnfinishedBodyBudget budget{UnfinishedBodyBudget::defaultLimit};
    std::shared_ptr<DispatchQueue> queue = std::make_shared<DispatchQueue>("co.sorven.test.UsbmuxdSocket");
    std::shared_ptr<UsbmuxdSocket> socket = UsbmuxdSocket::toDaemon(daemon.path(), budget);
    test::Recorder<std::error_code> started;
    test::Recorder<Received> received;
    test::PeerSocket peer;
};

TEST_F(UsbmuxdSocketTest, TwoFramesInOneWriteArriveAsTwoMessagesInOrder) {
    auto bytes = test::frameBytes({1, 2, 3});
    auto second = test::frameBytes({4});
    bytes.insert(bytes.end(), second.begin(), second.end());
    peer.write(bytes);
    receiveAll();
    ASSERT_TRUE(received.waitFor(2));
    EXPECT_EQ(received.values()[0].frame, (Bytes{1, 2, 3}));
    EXPECT_EQ(received.values()[1].frame, (Bytes{4}));
}

TEST_F(UsbmuxdSocketTest, AFrameArrivingInChunksIsDeliveredOnceWhole) {
    Bytes body(1000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    auto bytes = test::frameBytes(body);
    receiveAll();
    // Header split after 7 bytes, body split twice.
    for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, 7}, {7, 300}, {300, 701}, {701, bytes.size()}}) {
        peer.write(Bytes(bytes.begin() + from, bytes.begin() + to));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    peer.write(test::frameBytes({9}));
    ASSERT_TRUE(received.waitFor(2));
    EXPECT_EQ(received.values()[0].frame, body);
    EXPECT_EQ(received.values()[1].frame, (Bytes{9}));
}

TEST_F(UsbmuxdSocketTest, AnEmptyFrameIsAMessageAndParsingGoesOn) {
    auto bytes = test::frameBytes({});
    auto next = test::frameBytes({5, 6});
    bytes.insert(bytes.end(), next.begin(), next.end());
    peer.write(bytes);
    receiveAll();
    ASSERT_TRUE(received.waitFor(2));
    EXPECT_EQ(received.values()[0].frame, Bytes{});
    EXPECT_EQ(received.values()[1].frame, (Bytes{5, 6}));
}

TEST_F(UsbmuxdSocketTest, MalformedLengthsFailTheStream) {
    // Below the header size: nothing from that frame on is delivered.
    auto bytes = test::frameBytes({}, 15);
    auto after = test::frameBytes({1});
    bytes.insert(bytes.end(), after.begin(), after.end());
    peer.write(bytes);
    receiveAll();
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_FALSE(received.values()[0].frame);
    EXPECT_EQ(received.values()[0].error, std::errc::bad_message);
}

TEST_F(UsbmuxdSocketTest, AnAnnouncedLengthAboveTheBoundFailsTheStreamWithoutWaitingForTheBody) {
    peer.write(test::frameBytes({}, UsbmuxdFramingProtocol::maximumFrameLength + 1));
    receiveAll();
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ(received.values()[0].error, std::errc::message_size);
}

// What a body takes follows what arrived of it, not its announced length; a
// large one draws on the budget for unfinished bodies the socket was handed
// and gives it back when the stream ends.
TEST_F(UsbmuxdSocketTest, ABodyTakesMemoryAsItArrives) {
    ASSERT_EQ(budget.used(), 0u);
    const Bytes part(1u << 20, 0x5A);
    auto bytes = test::frameBytes(part, UsbmuxdFramingProtocol::maximumFrameLength);
    receiveAll();
    peer.write(bytes);
    ASSERT_TRUE(test::eventually([&] { return budget.used() >= part.size(); }));
    EXPECT_LE(budget.used(), 2 * part.size() + (256u << 10) + 16);
    socket->cancel();
    EXPECT_TRUE(test::eventually([&] { return budget.used() == 0; }));
    EXPECT_EQ(received.size(), 0u);
}

TEST_F(UsbmuxdSocketTest, PartsOfOneSendTravelAsOneFrame) {
    test::Recorder<std::error_code> sent;
    socket->send({ByteBuffer(Bytes{0x0A, 0, 0, 0}), ByteBuffer(Bytes{'b', 'o', 'd', 'y'})},
                 [&](std::error_code error) { sent.add(error); });
    socket->send({}, [&](std::error_code error) { sent.add(error); });
    auto header = peer.read(16);
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (Bytes{24, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(peer.read(8), (Bytes{0x0A, 0, 0, 0, 'b', 'o', 'd', 'y'}));
    EXPECT_EQ(peer.readFrame(), Bytes{});
    ASSERT_TRUE(sent.waitFor(2));
    EXPECT_FALSE(sent.values()[0]);
    EXPECT_FALSE(sent.values()[1]);
}

TEST_F(UsbmuxdSocketTest, PeerClosingEndsTheStreamWithEndOfFile) {
    peer.writeFrame({1});
    peer.close();
    receiveAll();
    ASSERT_TRUE(received.waitFor(2));
    EXPECT_EQ(received.values()[0].frame, (Bytes{1}));
    EXPECT_EQ(received.values()[1].error, asio::error::eof);
}

TEST_F(UsbmuxdSocketTest, AfterCancelNoReceiveIsReportedAndSendsAreAnsweredAborted) {
    receiveAll();
    socket->cancel();
    EXPECT_TRUE(peer.closedByPeer());
    test::Recorder<std::error_code> sent;
    socket->send({ByteBuffer(Bytes{1})}, [&](std::error_code error) { sent.add(error); });
    ASSERT_TRUE(sent.waitFor(1));
    EXPECT_EQ(sent.values()[0], asio::error::operation_aborted);
    // The read pending at the cancel ended with an error nobody hears about.
    queue->sync([] {});
    EXPECT_EQ(received.size(), 0u);
}

TEST_F(UsbmuxdSocketTest, AReadPendingAtTheCancelLetsGoOfItsHandler) {
    // Owners' handlers hold the socket, as the daemon sessions do; a handler
    // kept after the cancel would keep the socket alive for good.
    std::weak_ptr<UsbmuxdSocket> weak = socket;
    socket->receive([held = socket](std::optional<ByteBuffer>, std::error_code) {});
    socket->cancel();
    EXPECT_TRUE(peer.closedByPeer());
    socket = UsbmuxdSocket::toDaemon(daemon.path(), budget);  // what TearDown cancels
    EXPECT_TRUE(test::eventually([&] { return weak.expired(); }));
}

TEST(UsbmuxdSocket, ConnectingWhereNoDaemonListensReportsTheError) {
    test::TempDir dir;
    UnfinishedBodyBudget budget{UnfinishedBodyBudget::defaultLimit};
    auto queue = std::make_shared<DispatchQueue>("co.sorven.test.UsbmuxdSocket");
    auto socket = UsbmuxdSocket::toDaemon((dir / "absent").string(), budget);
    test::Recorder<std::error_code> started;
    socket->start(queue, [&](std::error_code error) { started.add(error); });
    ASSERT_TRUE(started.waitFor(1));
    EXPECT_EQ(started.values()[0].value(), ENOENT);
}

}  // namespace
}  // namespace sorven
