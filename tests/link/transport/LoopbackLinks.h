// Test helpers for links on loopback: a TCP listener on 127.0.0.1 that wraps
// every accepted socket in a started TCPNetworkConnection, and recorders for
// a link's states and received messages.
#pragma once

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/link/transport/TCPListener.h"
#include "kit/link/transport/TCPNetworkConnection.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/WorkerPool.h"
#include "link/transport/TestBodyBudget.h"
#include "support/Recorder.h"
#include "support/TestSupport.h"

namespace sorven::test {

// Port 0 lets the system pick a free port, so tests running at the same time do not collide; the
// number chosen is read back through the listener's port().
inline ConnectionParameters loopbackParameters(UnfinishedBodyBudget& budget) {
    auto parameters = ConnectionParameters::sorvenTCP(false, budget);
    parameters.requiredLocalEndpoint = NetworkEndpoint::hostPort("127.0.0.1", 0);
    return parameters;
}

// Subscribes in its constructor. Made before the link starts, it therefore records the publisher's
// current value (nullopt on a fresh link) and then each state that follows.
class StateRecorder {
public:
    explicit StateRecorder(const NetworkConnection& link)
        : subscription_(link.statePublisher().sink(
              [add = states_.adder()](const std::optional<NetworkConnectionState>& s) { add(s); })) {}

    std::vector<std::optional<NetworkConnectionState>> states() const { return states_.values(); }
    bool saw(NetworkConnectionState::Kind kind) const { return first(kind).has_value(); }
    // Searches the whole history, not just the latest state, so a state the link has already left
    // still counts. Returns false once the timeout has passed.
    bool waitFor(NetworkConnectionState::Kind kind, Duration timeout = std::chrono::seconds(10)) const {
        return eventually([&] { return saw(kind); }, timeout);
    }
    std::optional<NetworkConnectionState> first(NetworkConnectionState::Kind kind) const {
        for (const auto& s : states_.values())
            if (s && s->kind() == kind) return s;
        return std::nullopt;
    }

private:
    // Must stay declared before the subscription: the sink takes its adder while the subscription
    // is being initialised, and on destruction the subscription ends before the values go.
    Recorder<std::optional<NetworkConnectionState>> states_;
    Cancellable subscription_;
};

class MessageRecorder {
public:
    explicit MessageRecorder(const NetworkConnection& link)
        : subscription_(link.receivedMessagePublisher().sink(
              [add = messages_.adder()](const std::optional<SorvenMessage>& m) { add(m); })) {}

    std::vector<std::optional<SorvenMessage>> messages() const { return messages_.values(); }
    std::size_t count() const { return messages_.size(); }
    bool waitForCount(std::size_t n, Duration timeout = std::chrono::seconds(10)) const {
        return messages_.waitFor(n, timeout);
    }

private:
    // Declared before the subscription for the same reason as in StateRecorder.
    Recorder<std::optional<SorvenMessage>> messages_;
    Cancellable subscription_;
};

// Accepts on 127.0.0.1 and starts a TCPNetworkConnection for every socket,
// with recorders subscribed before the start.
class LoopbackServer {
public:
    // The recorders follow the link, so they are destroyed first and their subscriptions end while
    // the link still exists.
    struct Accepted {
        std::shared_ptr<TCPNetworkConnection> link;
        std::unique_ptr<StateRecorder> states;
        std::unique_ptr<MessageRecorder> messages;
    };

    // Accepted links get `parameters`; `beforeStart` sees each before it starts.
    explicit LoopbackServer(ConnectionParameters parameters,
                            std::function<void(TCPNetworkConnection&)> beforeStart = nullptr) {
        std::error_code error;
        listener_ = std::make_unique<TCPListener>(loopbackParameters(parameters.bodyBudget), queue_, error);
        EXPECT_FALSE(error) << error.message();
        listener_->setNewConnectionHandler([this, parameters, beforeStart](asio::ip::tcp::socket socket) {
            auto link = std::make_shared<TCPNetworkConnection>(std::move(socket), parameters);
            auto accepted = std::make_shared<Accepted>();
            accepted->link = link;
            accepted->states = std::make_unique<StateRecorder>(*link);
            accepted->messages = std::make_unique<MessageRecorder>(*link);
            // Runs after the recorders have subscribed and before the start, so a restriction set
            // here is in force before the link begins its work.
            if (beforeStart) beforeStart(*link);
            link->start();
            // Taken only after start(), so the link does not start under the lock, and accepted()
            // hands out only links that have been started.
            std::lock_guard lock(mutex_);
            accepted_.push_back(std::move(accepted));
        });
        listener_->start();
    }
    ~LoopbackServer() {
        // The listener goes first and the wait comes second, so a handler that is already queued
        // finishes while mutex_ and accepted_ still exist.
        listener_.reset();
        // Outstanding work on the listener queue references this object.
        queue_->sync([] {});
    }

    std::uint16_t port() const { return listener_->port(); }
    NetworkEndpoint endpoint() const { return NetworkEndpoint::hostPort("127.0.0.1", port()); }

    // The n-th accepted link (0-based), once it exists.
    std::shared_ptr<Accepted> accepted(std::size_t n, Duration timeout = std::chrono::seconds(10)) {
        std::shared_ptr<Accepted> found;
        // The result is ignored because a timeout leaves `found` null, which callers must check.
        // For n = 0 the vector needs one entry. The server keeps its own reference, so letting go
        // of the returned one does not end the link.
        eventually(
            [&] {
                std::lock_guard lock(mutex_);
                if (accepted_.size() > n) found = accepted_[n];
                return found != nullptr;
            },
            timeout);
        return found;
    }

private:
    std::shared_ptr<DispatchQueue> queue_ =
        std::make_shared<DispatchQueue>(DispatchQueue::uniqueLabel("co.sorven.test.listener"));
    std::unique_ptr<TCPListener> listener_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Accepted>> accepted_;
};

// A plain blocking socket to 127.0.0.1, for writing raw bytes at a link; a
// receive buffer size, when given, is set before connecting.
inline asio::ip::tcp::socket rawClient(std::uint16_t port, int receiveBuffer = 0) {
    asio::ip::tcp::socket socket(WorkerPool::shared().context());
    socket.open(asio::ip::tcp::v4());
    // TCP settles its window scaling during the handshake, so a small buffer limits the peer
    // reliably only when set before connect().
    if (receiveBuffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    // Without this, small writes could be held back and merged, and tests that split a frame on
    // purpose would lose their separate arrivals.
    socket.set_option(asio::ip::tcp::no_delay(true));
    return socket;
}

}  // namespace sorven::test
