#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>

#include "link/transport/LoopbackLinks.h"

namespace sorven {
namespace {

using Unix = asio::local::stream_protocol;
using Link = StreamConnection<Unix>;

// Two links on a Unix-domain socket pair, as the virtual camera socket uses
// the same framing: whole video frames of several megabytes and small
// messages arrive intact and in order, straight from the receive buffer.
TEST(UnixStreamConnectionTest, BigAndSmallFramesArriveIntactAndInOrder) {
    test::configureConstantsForTests();
    auto& context = WorkerPool::shared().context();
    Unix::socket a(context), b(context);
    asio::local::connect_pair(a, b);
    int senderDescriptor = ::dup(a.native_handle());
    auto parameters = ConnectionParameters::unixSocket("/unused", test::bodyBudget()).second;
    auto sender = std::make_shared<Link>(std::move(a), parameters);
    auto receiver = std::make_shared<Link>(std::move(b), parameters);
    test::StateRecorder states(*sender);
    test::MessageRecorder messages(*receiver);
    sender->start();
    receiver->start();
    ASSERT_TRUE(states.waitFor(NetworkConnectionState::Kind::ready));

    std::vector<SorvenMessage> sent;
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint8_t> payload(i % 2 ? 3u << 20 : 20u << 10);
        for (std::size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<std::uint8_t>(k * 13 + i);
        sent.emplace_back(RawHEVCData(static_cast<std::uint32_t>(i), ByteBuffer(std::move(payload))));
        sent.emplace_back(DALStatsMessage(30, static_cast<std::uint8_t>(i)));
    }
    for (const auto& m : sent) sender->send(m);

    ASSERT_TRUE(messages.waitForCount(sent.size()));
    auto received = messages.messages();
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(received[i].has_value());
        EXPECT_EQ(*received[i], sent[i]) << "message " << i;
    }

    // The link asks for a larger send buffer than a Unix socket's default.
    int size = 0;
    socklen_t length = sizeof size;
    ASSERT_EQ(getsockopt(senderDescriptor, SOL_SOCKET, SO_SNDBUF, &size, &length), 0);
    EXPECT_GT(size, 212992);
    ::close(senderDescriptor);
}

}  // namespace
}  // namespace sorven
