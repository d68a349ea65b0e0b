// The TCP listener's events as streams: every accepted socket and state goes
// out on them, the handler setters are sinks on the same streams, a socket
// nobody takes is closed, and a state handler still hears the `cancelled`
// that follows the listener's end.
#include <gtest/gtest.h>

#include <asio/read.hpp>

#include "LoopbackLinks.h"

namespace sorven {
namespace {

using test::eventually;
using test::loopbackParameters;
using test::rawClient;

// Whether the peer closed `client`: a read ends with end-of-file.
bool closedByPeer(asio::ip::tcp::socket& client) {
    std::uint8_t byte = 0;
    std::error_code error;
    asio::read(client, asio::buffer(&byte, 1), error);
    return error == asio::error::eof;
}

TEST(TCPListener, SocketsAndStatesGoOutOnStreamsAndTheSettersAreSinksOnThem) {
    auto queue = std::make_shared<DispatchQueue>("co.sorven.test.TCPListener");
    std::error_code error;
    auto listener = std::make_unique<TCPListener>(loopbackParameters(test::bodyBudget()), queue, error);
    ASSERT_FALSE(error) << error.message();

    test::Recorder<bool> seenOpen;
    auto watch = listener->newConnectionPublisher().sink(
        [add = seenOpen.adder()](const TCPListener::AcceptedSocket& socket) { add(socket && socket->is_open()); });
    test::Recorder<ListenerState::Kind> streamStates, handlerStates;
    auto stateWatch = listener->statePublisher().sink(
        [add = streamStates.adder()](const ListenerState& state) { add(state.kind()); });
    listener->setStateUpdateHandler([add = handlerStates.adder()](const ListenerState& state) { add(state.kind()); });
    test::Recorder<bool> handed;
    std::mutex mutex;
    std::vector<asio::ip::tcp::socket> kept;
    listener->setNewConnectionHandler([&, add = handed.adder()](asio::ip::tcp::socket socket) {
        add(socket.is_open());
        std::lock_guard lock(mutex);
        kept.push_back(std::move(socket));
    });
    listener->start();
    ASSERT_TRUE(handlerStates.waitFor(2));

    // The stream's subscriber, first, sees the socket; the handler takes it.
    auto first = rawClient(listener->port());
    ASSERT_TRUE(handed.waitFor(1));
    EXPECT_EQ(seenOpen.values(), std::vector<bool>{true});
    EXPECT_EQ(handed.values(), std::vector<bool>{true});

    // Without the handler nobody takes the next one, which is closed.
    listener->setNewConnectionHandler(nullptr);
    auto second = rawClient(listener->port());
    ASSERT_TRUE(seenOpen.waitFor(2));
    EXPECT_TRUE(closedByPeer(second));
    EXPECT_EQ(handed.size(), 1u);

    // The handler set on the listener outlives it for the last state.
    listener.reset();
    ASSERT_TRUE(eventually([&] { return handlerStates.size() == 3; }));
    EXPECT_EQ(handlerStates.values(),
              (std::vector{ListenerState::Kind::setup, ListenerState::Kind::ready, ListenerState::Kind::cancelled}));
    EXPECT_EQ(streamStates.values(), handlerStates.values());
}

}  // namespace
}  // namespace sorven
