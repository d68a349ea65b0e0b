// The camera plug-in's link to the application: a message link on the
// application's Unix-domain socket that keeps itself connected. While it is
// not connected it looks for the socket file once a second and, when the file
// is there, makes a fresh attempt; when the application goes away and comes
// back, it connects again by itself. Nothing but `make` is needed to get
// connected, and releasing the client stops everything.
//
// A server that runs as another user is refused: the socket might have been
// planted by someone else, and the plug-in would otherwise send its host's
// process name to them and show their pictures.
//
// Polling, attempts, state changes and received messages run on the
// connection queue; sends are encoded on the send queue, in call order.
#pragma once

#include <asio/local/stream_protocol.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/core/Atomic.h"
#include "kit/link/camera/UnixSocketStream.h"
#include "kit/link/transport/ConnectionParameters.h"
#include "kit/link/transport/NetworkConnection.h"
#include "kit/link/transport/NetworkEndpoint.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {

class UnixSocketNetworkConnection final : public NetworkConnection {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr Duration retryInterval = std::chrono::seconds(1);

    // A client of the socket at `path`, already polling for it; large bodies
    // from the application draw on `bodyBudget`, which outlives the client.
    static std::shared_ptr<UnixSocketNetworkConnection> make(std::string path, UnfinishedBodyBudget& bodyBudget);
    UnixSocketNetworkConnection(std::string path, UnfinishedBodyBudget& bodyBudget, Passkey);
    ~UnixSocketNetworkConnection() override;

    // One connection attempt, replacing the current connection. The poll
    // calls it; owners do not need to.
    void start() override;
    // Closes the sending direction after everything sent before it.
    void cancel() override;
    using NetworkConnection::send;
    // The completion always runs once: with success once the message was
    // written, with the socket's error, with `encoding` when the message
    // cannot be encoded, or with `noConnection` when no connection is open.
    void send(SorvenMessage message, SendCompletion completion = nullptr) override;

    // True from the poll's attempt until its one-second period runs out.
    bool isRetrying() const { return isRetrying_.get(); }
    AnyPublisher<bool> isRetryingPublisher() const { return isRetrying_.publisher(); }

    const std::string& path() const { return path_; }

private:
    using Socket = asio::local::stream_protocol::socket;

    void retryIfNeeded();
    void attempt();
    void connected(const std::error_code& error, std::uint64_t attempt, const std::shared_ptr<Socket>& socket);
    void streamStateChanged(std::uint64_t attempt, const State& state);
    void publishState(const State& state);
    void dropStream();
    UnixSocketStream::Handlers streamHandlers(std::uint64_t attempt);
    std::shared_ptr<UnixSocketNetworkConnection> self();

    const std::string path_;
    const NetworkEndpoint endpoint_;
    const ConnectionParameters parameters_;
    // Shared with pending socket operations, which may finish after the
    // client has gone.
    const std::shared_ptr<DispatchQueue> sendQueue_;
    const std::shared_ptr<DispatchQueue> connectionQueue_;
    Published<bool> isRetrying_{false};

    // Touched on the connection queue only.
    std::uint64_t attempt_ = 0;
    std::shared_ptr<Socket> connecting_;
    std::shared_ptr<CancelFlag> tick_;

    // The open connection, if any; the send queue reads it.
    Atomic<std::shared_ptr<UnixSocketStream>> stream_;
    CancellableSet cancellables_;
};

}  // namespace sorven
