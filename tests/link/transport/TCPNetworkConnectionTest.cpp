#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <thread>

#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/TransportError.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "link/transport/LoopbackLinks.h"

namespace sorven {
namespace {

using Kind = NetworkConnectionState::Kind;
using namespace std::chrono_literals;

// Builds the bytes a link is expected to put on the wire for a message, so it serves both to play
// the peer and to compare with what a link wrote.
std::vector<std::uint8_t> frame(const SorvenMessage& message) {
    auto body = SorvenMessageCodec::encode(message).value();
    // The length in the header counts the body alone, not the header itself.
    auto header = TLVFramingProtocol::makeHeader(rawValue(sorvenMessageType(message)), body.size());
    std::vector<std::uint8_t> bytes(header.size() + body.size());
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy(body.begin(), body.end(), bytes.begin() + header.size());
    return bytes;
}

class TCPNetworkConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
    // Each test gets its own server, so accepted(0) is the first socket that this test connected.
    test::LoopbackServer server{test::loopbackParameters(test::bodyBudget())};
};

TEST_F(TCPNetworkConnectionTest, AcceptedLinkReportsSetupPreparingReady) {
    // Kept open until the end of the test: closing it would end the link and add a state to the
    // four counted below.
    auto client = test::rawClient(server.port());
    auto accepted = server.accepted(0);
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(accepted->states->waitFor(Kind::ready));
    auto states = accepted->states->states();
    ASSERT_EQ(states.size(), 4u);
    // The value the publisher held when the recorder subscribed, before start() assigned any
    // state.
    EXPECT_FALSE(states[0].has_value());
    EXPECT_EQ(states[1], NetworkConnectionState::setup());
    EXPECT_EQ(states[2], NetworkConnectionState::preparing());
    EXPECT_EQ(states[3], NetworkConnectionState::ready());
    EXPECT_TRUE(accepted->link->isConnected());
    // The loopback interface's name on Linux.
    EXPECT_EQ(accepted->link->localInterface()->name(), "lo");
    EXPECT_EQ(accepted->link->description(),
              "TCPNetworkConnection(connectionID: " + std::to_string(accepted->link->id()) + ", state: ready)");
}

// The request's completion waits for the answer the other side sends on its
// own; a message sent before the link is up goes out once it is.
TEST_F(TCPNetworkConnectionTest, FileDataIsAnsweredAndTheSenderCompletes) {
    auto link = std::make_shared<TCPNetworkConnection>(server.endpoint(), test::bodyBudget());
    test::StateRecorder states(*link);
    test::MessageRecorder answers(*link);
    link->start();

    FileData file(ByteBuffer::copy(std::string_view("clip bytes")), "/clips/one.mp4", 10);
    std::atomic<int> completions{0};
    // Starts out as an error, so an outcome that was never written cannot pass for success.
    std::optional<NetworkError> outcome = NetworkError::custom("not called");
    link->send(file, [&](const std::optional<NetworkError>& e) {
        // Written before the counter is raised: the test thread reads `outcome` only after it has
        // seen the count, so swapping the two lines would create a race.
        outcome = e;
        ++completions;
    });

    ASSERT_TRUE(test::eventually([&] { return completions == 1; }));
    EXPECT_FALSE(outcome.has_value()) << outcome->description();
    EXPECT_TRUE(states.saw(Kind::ready));

    auto accepted = server.accepted(0);
    // The answer reached the sender already, but the recorder on the other link is filled
    // independently, so it is waited for separately.
    ASSERT_TRUE(accepted->messages->waitForCount(1));
    auto received = accepted->messages->messages()[0];
    ASSERT_TRUE(received && std::holds_alternative<FileData>(*received));
    EXPECT_EQ(std::get<FileData>(*received), file);

    ASSERT_TRUE(answers.waitForCount(1));
    auto answer = answers.messages()[0];
    ASSERT_TRUE(answer && std::holds_alternative<Response>(*answer));
    EXPECT_EQ(std::get<Response>(*answer).id, file.id);
    // Leaves time for a wrong second call to show up, such as one for the bytes written on top of
    // the one for the answer.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(completions, 1);
}

// Against a peer that answers by hand: the request's completion waits for
// the answer (not for the bytes to go out), and a refusal arrives as a failure.
TEST_F(TCPNetworkConnectionTest, RequestCompletesOnlyWithItsAnswer) {
    // A bare acceptor instead of the fixture's server, whose links would answer the request at
    // once and hide when the completion runs.
    asio::ip::tcp::acceptor acceptor(WorkerPool::shared().context(), {asio::ip::make_address("127.0.0.1"), 0});
    auto link = std::make_shared<TCPNetworkConnection>(
        NetworkEndpoint::hostPort("127.0.0.1", acceptor.local_endpoint().port()), test::bodyBudget());
    link->start();
    auto peer = acceptor.accept();

    // Both rounds use the same link, so the second also shows that a completed request leaves it
    // usable.
    for (bool success : {true, false}) {
        FileData request(ByteBuffer::copy(std::string_view("abc")), "f", 3);
        std::atomic<int> calls{0};
        std::optional<NetworkError> outcome;
        link->send(request, [&](const std::optional<NetworkError>& e) {
            outcome = e;
            ++calls;
        });
        auto expected = frame(request);
        std::vector<std::uint8_t> got(expected.size());
        // Blocks until the whole frame is here. From then on the request has certainly been sent,
        // which gives the check for zero calls its meaning.
        asio::read(peer, asio::buffer(got));
        EXPECT_EQ(got, expected);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(calls, 0) << "sent, but not answered yet";

        asio::write(peer, asio::buffer(frame(Response(request.id, success))));
        ASSERT_TRUE(test::eventually([&] { return calls == 1; }));
        // With success = true the completion gets no error; with false it gets one, although the
        // answer itself arrived without trouble.
        EXPECT_EQ(outcome.has_value(), !success);
    }
}

TEST_F(TCPNetworkConnectionTest, FramesSplitAtOddOffsetsArriveInOrder) {
    auto client = test::rawClient(server.port());
    auto accepted = server.accepted(0);
    ASSERT_TRUE(accepted);

    DALMessage first("Meeting App", DALMessage::Command::start);
    RawHEVCData second(7, ByteBuffer::copy(std::string_view("\x00\x00\x00\x01\x40\x01 access unit")));
    auto bytes = frame(first);
    auto more = frame(second);
    std::size_t firstSize = bytes.size();
    bytes.resize(firstSize + more.size());
    std::copy(more.begin(), more.end(), bytes.begin() + firstSize);

    // Each entry is where a write ends, counted from the start of the joined frames. The writes
    // cover bytes 0 to 2, 3 to 4, 5 to 10, then everything up to the last nine, then those nine.
    // The first two cuts fall inside the 8-byte header, so the link must keep a partial header
    // between reads as well as a partial body.
    std::size_t offsets[] = {3, 5, 11, bytes.size() - 9, bytes.size()};
    std::size_t written = 0;
    for (std::size_t end : offsets) {
        asio::write(client, asio::buffer(bytes.data() + written, end - written));
        written = end;
        std::this_thread::sleep_for(20ms);  // separate arrivals
    }

    ASSERT_TRUE(accepted->messages->waitForCount(2));
    auto messages = accepted->messages->messages();
    ASSERT_EQ(messages.size(), 2u);
    ASSERT_TRUE(messages[0] && std::holds_alternative<DALMessage>(*messages[0]));
    EXPECT_EQ(std::get<DALMessage>(*messages[0]), first);
    ASSERT_TRUE(messages[1] && std::holds_alternative<RawHEVCData>(*messages[1]));
    EXPECT_EQ(std::get<RawHEVCData>(*messages[1]), second);
    // The link takes its process name from the DAL message it received.
    EXPECT_EQ(accepted->link->processName(), "Meeting App");
}

// A flood of tiny messages is handed on a bounded number at a time, each
// batch a turn of the link's queue, so one link cannot hold a pool thread for
// long; still every message arrives, in order, and the peer's close that
// follows them ends the link only after the last.
TEST_F(TCPNetworkConnectionTest, AFloodOfTinyMessagesArrivesWholeAndInOrderBeforeThePeersClose) {
    auto client = test::rawClient(server.port());
    auto accepted = server.accepted(0);
    ASSERT_TRUE(accepted && accepted->states->waitFor(Kind::ready));
    constexpr std::uint32_t count = 5000;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The sequence number is the loop index, so a lost, repeated or reordered message shows up
        // as a mismatch at its position.
        const auto framed = frame(RawHEVCData(i, ByteBuffer::copy(std::string_view("junk!!"))));
        bytes.insert(bytes.end(), framed.begin(), framed.end());
    }
    asio::write(client, asio::buffer(bytes));
    // Closed straight after the write, so the end of the stream can reach the link while many
    // messages still wait to be handed on.
    client.close();

    // Waits for the end and not for a count: once `cancelled` is recorded, the list must already
    // be complete.
    ASSERT_TRUE(accepted->states->waitFor(Kind::cancelled));
    const auto messages = accepted->messages->messages();
    ASSERT_EQ(messages.size(), count) << "every message comes before the end";
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(messages[i] && std::holds_alternative<RawHEVCData>(*messages[i]));
        ASSERT_EQ(std::get<RawHEVCData>(*messages[i]).sequenceNumber, i);
    }
}

TEST_F(TCPNetworkConnectionTest, OversizedHeaderFailsOnlyThatLink) {
    auto attacker = test::rawClient(server.port());
    auto bad = server.accepted(0);
    ASSERT_TRUE(bad && bad->states->waitFor(Kind::ready));
    // Announces a body of 1 << 30 bytes (1 GiB) and sends none of it, so the link has to decide
    // from the header alone, before it makes room for a body.
    auto header = TLVFramingProtocol::makeHeader(rawValue(SorvenMessageType::rawhevcData), 1u << 30);
    asio::write(attacker, asio::buffer(header));

    // `failed` comes before `cancelled`, so after this wait the failure and its error are already
    // on record.
    ASSERT_TRUE(bad->states->waitFor(Kind::cancelled));
    EXPECT_EQ(bad->states->first(Kind::failed),
              NetworkConnectionState::failed(make_error_code(TransportError::frameTooLarge)));
    std::error_code ec;
    char byte;
    asio::read(attacker, asio::buffer(&byte, 1), ec);
    // End-of-file is the only result accepted here; a reset or a stray byte would fail the check.
    EXPECT_EQ(ec, asio::error::eof) << "the offending socket is closed";

    // The listener goes on serving other phones.
    auto link = std::make_shared<TCPNetworkConnection>(server.endpoint(), test::bodyBudget());
    link->start();
    std::atomic<bool> answered{false};
    // The completion runs without an error only when the answer has come back, so `answered`
    // proves a full round trip through a newly accepted link.
    link->send(FileData(ByteBuffer(), "after", 0), [&](const auto& e) { answered = !e.has_value(); });
    EXPECT_TRUE(test::eventually([&] { return answered.load(); }));
}

// After cancel the link still receives until the peer closes too; then it is
// cancelled. Sends made before the cancel go out before the end of stream.
TEST_F(TCPNetworkConnectionTest, CancelHalfClosesUntilThePeerCloses) {
    asio::ip::tcp::acceptor acceptor(WorkerPool::shared().context(), {asio::ip::make_address("127.0.0.1"), 0});
    auto link = std::make_shared<TCPNetworkConnection>(
        NetworkEndpoint::hostPort("127.0.0.1", acceptor.local_endpoint().port()), test::bodyBudget());
    test::StateRecorder states(*link);
    test::MessageRecorder messages(*link);
    link->start();
    auto peer = acceptor.accept();
    ASSERT_TRUE(states.waitFor(Kind::ready));

    std::atomic<bool> sent{false};
    // This message expects no answer: the peer sends none here, yet the completion must report
    // success, so it follows the write.
    link->send(RequestNetworkDevice(), [&](const auto& e) { sent = !e.has_value(); });
    // Called right after the send, when the bytes may still be queued. The cancel must let them
    // out before it ends the stream.
    link->cancel();

    // The peer reads the message and then the end of the stream.
    auto expected = frame(RequestNetworkDevice());
    std::vector<std::uint8_t> got(expected.size());
    asio::read(peer, asio::buffer(got));
    EXPECT_EQ(got, expected);
    std::error_code ec;
    std::uint8_t extra;
    asio::read(peer, asio::buffer(&extra, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
    // Checked without waiting, so the completion has to run before the link shuts down its sending
    // side, which the peer has just seen as end-of-file.
    EXPECT_TRUE(sent);

    // Still open the other way.
    asio::write(peer, asio::buffer(frame(DALMessage("Late", DALMessage::Command::stop))));
    ASSERT_TRUE(messages.waitForCount(1));
    // The peer's side is still open and the close deadline has not run out, so the link has to
    // remain in its half-closed state.
    EXPECT_FALSE(states.saw(Kind::cancelled));

    std::atomic<bool> refused{false};
    link->send(RequestNetworkDevice(), [&](const auto& e) { refused = e.has_value(); });
    EXPECT_TRUE(test::eventually([&] { return refused.load(); })) << "nothing is sent after the cancel";

    // The peer's close ends the remaining direction, which completes the cancel without waiting
    // for the deadline.
    peer.close();
    EXPECT_TRUE(states.waitFor(Kind::cancelled));
    EXPECT_FALSE(link->isConnected());
}

TEST_F(TCPNetworkConnectionTest, SilentPeerIsClosedAfterTheDeadline) {
    asio::ip::tcp::acceptor acceptor(WorkerPool::shared().context(), {asio::ip::make_address("127.0.0.1"), 0});
    auto link = std::make_shared<TCPNetworkConnection>(
        NetworkEndpoint::hostPort("127.0.0.1", acceptor.local_endpoint().port()), test::bodyBudget());
    test::StateRecorder states(*link);
    link->start();
    // Kept open and silent on purpose; if it were closed, the link would be cancelled at once and
    // not by the deadline.
    auto peer = acceptor.accept();
    ASSERT_TRUE(states.waitFor(Kind::ready));
    link->cancel();
    // Expected to time out, so it takes half the deadline. Together with the next wait it requires
    // the close to fall between 0.5 and 3.5 deadlines after the cancel; the wide upper end allows
    // for a busy machine.
    EXPECT_FALSE(states.waitFor(Kind::cancelled, TCPNetworkConnection::closeDeadline / 2));
    EXPECT_TRUE(states.waitFor(Kind::cancelled, TCPNetworkConnection::closeDeadline * 3));
}

TEST_F(TCPNetworkConnectionTest, RefusedConnectionWaitsUntilCancelled) {
    // A port bound but not listening refuses every connection and, held for
    // the whole test, cannot be taken by another process meanwhile (a freed
    // port can, and then the answer is a reset or an accept).
    asio::ip::tcp::socket holder(WorkerPool::shared().context());
    holder.open(asio::ip::tcp::v4());
    holder.bind({asio::ip::make_address("127.0.0.1"), 0});
    const std::uint16_t closedPort = holder.local_endpoint().port();
    auto link =
        std::make_shared<TCPNetworkConnection>(NetworkEndpoint::hostPort("127.0.0.1", closedPort), test::bodyBudget());
    test::StateRecorder states(*link);
    link->start();
    ASSERT_TRUE(states.waitFor(Kind::waiting));
    // A refusal puts the link in `waiting` and not in `failed`, with the system's error attached.
    EXPECT_EQ(states.first(Kind::waiting), NetworkConnectionState::waiting(asio::error::connection_refused));

    std::atomic<bool> failed{false};
    // There is no connection to write to, so the message is held; the cancel must then complete it
    // with an error and not drop it silently.
    link->send(RequestNetworkDevice(), [&](const auto& e) { failed = e.has_value(); });
    link->cancel();
    EXPECT_TRUE(states.waitFor(Kind::cancelled));
    EXPECT_TRUE(test::eventually([&] { return failed.load(); }));
    EXPECT_FALSE(states.saw(Kind::ready));
}

TEST_F(TCPNetworkConnectionTest, DroppingTheLinkClosesTheSocket) {
    auto client = test::rawClient(server.port());
    auto accepted = server.accepted(0);
    ASSERT_TRUE(accepted && accepted->states->waitFor(Kind::ready));
    auto link = std::make_shared<TCPNetworkConnection>(server.endpoint(), test::bodyBudget());
    link->start();
    // The raw client above took index 0, so the server's end of this link is at index 1.
    auto second = server.accepted(1);
    ASSERT_TRUE(second && second->states->waitFor(Kind::ready));
    // Drops the test's only reference without calling cancel(). The other end sees a close only if
    // the link's pending work does not keep it alive.
    link.reset();
    EXPECT_TRUE(second->states->waitFor(Kind::cancelled));
}

TEST(ConnectionParametersTest, PhoneLinkOptionsReachTheSocket) {
    test::configureConstantsForTests();
    asio::ip::tcp::acceptor acceptor(WorkerPool::shared().context(), {asio::ip::make_address("127.0.0.1"), 0});
    auto socket = test::rawClient(acceptor.local_endpoint().port());
    // Applied to a socket that is already connected; the values are then read back from the
    // kernel, not from the parameters.
    ConnectionParameters::sorvenTCP(false, test::bodyBudget()).applyTo(socket);

    auto read = [&](int level, int name) {
        // Differs from each value expected below, so a failed getsockopt cannot look like a match.
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(getsockopt(socket.native_handle(), level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(read(SOL_SOCKET, SO_KEEPALIVE), 1);
    // With these three values a silent peer is given up after about 6 seconds: 2 idle, then 2
    // probes 2 seconds apart.
    EXPECT_EQ(read(IPPROTO_TCP, TCP_KEEPIDLE), 2);
    EXPECT_EQ(read(IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(read(IPPROTO_TCP, TCP_KEEPCNT), 2);
    EXPECT_EQ(read(IPPROTO_TCP, TCP_NODELAY), 1);
    // Not a socket option, so it is checked on the parameters themselves.
    EXPECT_EQ(ConnectionParameters::sorvenTCP(false, test::bodyBudget()).tcp.connectionTimeout,
              std::chrono::seconds(5));
}

TEST(ConnectionParametersTest, PeerToPeerWithoutItsInterfaceRequiresNone) {
    test::configureConstantsForTests();
    auto& budget = test::bodyBudget();
    auto off = ConnectionParameters::sorvenTCP(false, budget);
    EXPECT_FALSE(off.includePeerToPeer);
    EXPECT_FALSE(off.requiredInterface);
    auto on = ConnectionParameters::sorvenTCP(true, budget);
    EXPECT_TRUE(on.includePeerToPeer);
    // Whether awdl0, Apple's peer-to-peer Wi-Fi interface, exists depends on the machine. The test
    // compares with that, so it holds both where it exists and where it does not.
    EXPECT_EQ(on.requiredInterface.has_value(), NetworkInterface::named("awdl0").has_value());
    EXPECT_TRUE(TCPNetworkConnection::outgoingParameters(budget, true).includePeerToPeer);
    EXPECT_FALSE(TCPNetworkConnection::outgoingParameters(budget).includePeerToPeer);

    auto [endpoint, unix] = ConnectionParameters::unixSocket("/tmp/sorven.sock", budget);
    EXPECT_EQ(endpoint.kind(), NetworkEndpoint::Kind::unixPath);
    EXPECT_FALSE(endpoint.name().has_value());
    // The path is set as the local endpoint, the one a listener binds to.
    EXPECT_EQ(unix.requiredLocalEndpoint, endpoint);
}

TEST(ConnectionParametersTest, InterfaceRequirements) {
    using Type = NetworkInterface::Type;
    // Made up by hand, so the rules can be tested on a machine that has none of these interfaces.
    NetworkInterface wifi("wlan0", 3, Type::wifi), wired("eth0", 2, Type::wiredEthernet), loop("lo", 1, Type::loopback),
        p2p("awdl0", 9, Type::wifi);
    EXPECT_TRUE(wifi.isWireless() && !wifi.isWired() && !wifi.isWirelessPeerToPeer());
    // awdl0 has the same type as wlan0 but is classed apart, so the type alone does not make an
    // interface wireless; the name counts too.
    EXPECT_TRUE(p2p.isWirelessPeerToPeer() && !p2p.isWireless());
    EXPECT_TRUE(wired.isWired());

    auto outgoing = TCPNetworkConnection::outgoingParameters(test::bodyBudget());
    struct Case {
        // A reference is enough, since the interfaces above outlive the loop.
        const NetworkInterface& interface;
        bool allowed;
    };
    // Outgoing links accept Wi-Fi and loopback, and turn down wired and, as peer-to-peer was not
    // asked for, awdl0.
    for (auto c : {Case{wifi, true}, Case{wired, false}, Case{loop, true}, Case{p2p, false}})
        EXPECT_EQ(outgoing.allows(c.interface), c.allowed) << c.interface.name();
    auto lo = NetworkInterface::forLocalAddress("127.0.0.1");
    ASSERT_TRUE(lo);
    EXPECT_TRUE(lo->isLoopback());
    // An IPv4 address in its IPv6-mapped form, as dual-stack sockets report it, has to lead to the
    // same interface as the plain address.
    EXPECT_EQ(NetworkInterface::forLocalAddress("::ffff:127.0.0.1")->name(), lo->name());
}

TEST(NetworkEndpointTest, Names) {
    EXPECT_EQ(NetworkEndpoint::hostPort("10.0.0.2", 80).name(), "10.0.0.2");
    EXPECT_EQ(NetworkEndpoint::hostPort("10.0.0.2", 80).port(), 80);
    // A service is known by name alone: it has neither port nor address until resolvedTo()
    // supplies both.
    auto service = NetworkEndpoint::service("Studio Mac", "_sorven-video._tcp", "local");
    EXPECT_EQ(service.name(), "Studio Mac");
    EXPECT_FALSE(service.port().has_value());
    EXPECT_FALSE(service.address().has_value());
    EXPECT_EQ(service.resolvedTo("127.0.0.1", 4000).address(),
              std::make_pair(std::string("127.0.0.1"), std::uint16_t(4000)));
    EXPECT_FALSE(NetworkEndpoint::unixPath("/tmp/x").name().has_value());
}

}  // namespace
}  // namespace sorven
