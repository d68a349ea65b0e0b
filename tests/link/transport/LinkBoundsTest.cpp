// What a peer may make a stream link hold, with the link's real socket and a
// bare socket as the peer: output it never reads, a frame it never finishes,
// and, until it has said who it is, anything but its announcement.
#include <gtest/gtest.h>

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cstring>

#include "LoopbackLinks.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/TransportError.h"
#include "kit/messages/SorvenMessageCodec.h"

namespace sorven {
namespace {

using test::LoopbackServer;
using Kind = NetworkConnectionState::Kind;

std::vector<std::uint8_t> framed(std::uint32_t type, const std::vector<std::uint8_t>& body) {
    auto header = TLVFramingProtocol::makeHeader(type, static_cast<std::uint32_t>(body.size()));
    std::vector<std::uint8_t> out(header.size() + body.size());
    std::memcpy(out.data(), header.data(), header.size());
    if (!body.empty()) std::memcpy(out.data() + header.size(), body.data(), body.size());
    return out;
}

std::vector<std::uint8_t> framed(const SorvenMessage& message) {
    return framed(rawValue(sorvenMessageType(message)), SorvenMessageCodec::encode(message).value().toVector());
}

class LinkBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
};

// The peer reads nothing. One message larger than the bound still goes (a
// link must be able to carry its largest message); the next that finds it
// waiting drops the link, and whatever waits or comes later is given up.
TEST_F(LinkBoundsTest, APeerThatReadsNothingIsDroppedOnceTheBacklogPassesTheBound) {
    auto parameters = test::loopbackParameters(test::bodyBudget());
    parameters.maximumBacklogBytes = 256u << 10;
    parameters.sendBufferSize = 16u << 10;  // no kernel autotuning to soak it up
    LoopbackServer server(parameters);
    auto peer = test::rawClient(server.port(), 4096);
    auto accepted = server.accepted(0);
    ASSERT_TRUE(accepted);
    auto& link = *accepted->link;
    ASSERT_TRUE(accepted->states->waitFor(Kind::ready));

    std::atomic<int> completed{0};
    std::mutex mutex;
    std::vector<NetworkError> errors;
    auto completion = [&](const std::optional<NetworkError>& error) {
        std::lock_guard lock(mutex);
        if (error) errors.push_back(*error);
        ++completed;
    };
    link.sendFrame(SorvenMessageType::rawhevcData, ByteBuffer(std::vector<std::uint8_t>(1u << 20, 1)), completion);
    link.sendFrame(SorvenMessageType::rawhevcData, ByteBuffer(std::vector<std::uint8_t>(1000, 2)), completion);
    ASSERT_TRUE(accepted->states->waitFor(Kind::failed));
    EXPECT_EQ(accepted->states->first(Kind::failed)->error(), make_error_code(TransportError::backlogExceeded));

    // Sends after the drop are turned away without being encoded or written.
    link.send(ClientVideoPipelineSettings(true), completion);
    link.sendFrame(SorvenMessageType::rawhevcData, ByteBuffer(std::vector<std::uint8_t>(10, 3)), completion);
    ASSERT_TRUE(test::eventually([&] { return completed == 4; }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 4u) << "every send of a dropped link reports a failure";
    for (const auto& error : errors) EXPECT_EQ(error.kind(), NetworkError::Kind::nwError);
}

// A peer that stops in the middle of a frame is dropped once the deadline
// passes without a byte; a peer idle between frames is left alone.
TEST_F(LinkBoundsTest, AFrameLeftUnfinishedDropsTheLinkAtTheDeadline) {
    auto parameters = test::loopbackParameters(test::bodyBudget());
    parameters.frameProgressDeadline = std::chrono::milliseconds(300);
    LoopbackServer server(parameters);

    auto idle = test::rawClient(server.port());
    asio::write(idle, asio::buffer(framed(DALMessage("Idle", DALMessage::Command::stop))));
    auto idleLink = server.accepted(0);
    ASSERT_TRUE(idleLink);
    ASSERT_TRUE(idleLink->messages->waitForCount(1));

    auto stalled = test::rawClient(server.port());
    auto partial = framed(rawValue(SorvenMessageType::fileData), std::vector<std::uint8_t>(1000, 7));
    partial.resize(TLVFramingProtocol::headerSize + 10);
    asio::write(stalled, asio::buffer(partial));
    auto stalledLink = server.accepted(1);
    ASSERT_TRUE(stalledLink);
    ASSERT_TRUE(stalledLink->states->waitFor(Kind::failed));
    EXPECT_EQ(stalledLink->states->first(Kind::failed)->error(), make_error_code(TransportError::frameStalled));

    EXPECT_FALSE(idleLink->states->saw(Kind::failed));
    EXPECT_TRUE(idleLink->link->isConnected());
}

// A large body under way draws on the budget the link was handed: one that
// outgrows it drops the link, which gives its share back. (With the
// process's budget, a few megabytes would fit.)
TEST_F(LinkBoundsTest, AnUnfinishedBodyPastTheLinksBudgetDropsTheLink) {
    UnfinishedBodyBudget budget(1u << 20);
    LoopbackServer server(test::loopbackParameters(budget));
    auto peer = test::rawClient(server.port());
    auto unfinished = framed(rawValue(SorvenMessageType::fileData), std::vector<std::uint8_t>(8u << 20, 7));
    unfinished.resize(TLVFramingProtocol::headerSize + (4u << 20));
    // The link may drop the peer before it has written everything; the
    // write then fails, which is the point.
    std::error_code dropped;
    asio::write(peer, asio::buffer(unfinished), dropped);
    auto accepted = server.accepted(0);
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(accepted->states->waitFor(Kind::failed));
    EXPECT_EQ(accepted->states->first(Kind::failed)->error(), make_error_code(TransportError::bodyBudgetExceeded));
    EXPECT_TRUE(test::eventually([&] { return budget.used() == 0; }));
}

// Until the owner lifts it, a link decodes only an announcement: a request
// gets no answer and is not published, and a large body drops the link.
TEST_F(LinkBoundsTest, OnlyAnAnnouncementIsReadUntilTheRestrictionIsLifted) {
    LoopbackServer server(test::loopbackParameters(test::bodyBudget()),
                          [](TCPNetworkConnection& link) { link.receiveAnnouncementOnly(true); });

    auto peer = test::rawClient(server.port());
    asio::write(peer, asio::buffer(framed(FileData(ByteBuffer::copy(std::string_view("hi")), "f", 2))));
    asio::write(peer, asio::buffer(framed(NetworkDevice::make("phone", "Phone", nullptr))));
    auto accepted = server.accepted(0);
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(accepted->messages->waitForCount(1));
    auto messages = accepted->messages->messages();
    ASSERT_TRUE(messages[0]);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<NetworkDevice>>(*messages[0]));

    // Nothing was answered: the peer's socket holds no byte for it.
    peer.non_blocking(true);
    std::array<std::uint8_t, 64> scratch{};
    std::error_code ec;
    EXPECT_EQ(peer.read_some(asio::buffer(scratch), ec), 0u);
    EXPECT_EQ(ec, asio::error::would_block);
    peer.non_blocking(false);

    // The link may judge the header and drop the peer before the body is
    // all written; the write then fails, which is the point.
    std::error_code dropped;
    asio::write(peer, asio::buffer(framed(rawValue(SorvenMessageType::hevcData), std::vector<std::uint8_t>(100000, 1))),
                dropped);
    ASSERT_TRUE(accepted->states->waitFor(Kind::failed));
    EXPECT_EQ(accepted->states->first(Kind::failed)->error(), make_error_code(TransportError::frameTooLarge));

    // Lifted, the same requests are read and answered as usual.
    LoopbackServer open(test::loopbackParameters(test::bodyBudget()));
    auto phone = test::rawClient(open.port());
    asio::write(phone, asio::buffer(framed(FileData(ByteBuffer::copy(std::string_view("hi")), "f", 2))));
    auto link = open.accepted(0);
    ASSERT_TRUE(link && link->messages->waitForCount(1));
    std::array<std::uint8_t, 8> header{};
    asio::read(phone, asio::buffer(header));
    EXPECT_EQ(TLVFramingProtocol::parseHeader(header.data()).type, rawValue(SorvenMessageType::response));
}

}  // namespace
}  // namespace sorven
