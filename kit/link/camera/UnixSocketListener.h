// The application's side of the camera socket: accepts the camera plug-in
// clients, keeps one `UnixSocketConnection` per client in `connections`,
// tells the `DALChanges` observers when a client starts or stops its stream,
// and writes every encoded program frame to the clients whose last command
// was start.
//
// The socket lives in a private directory of this user (see
// CameraSocketPath) with mode 0600, and a client that runs as another user is
// dropped at once: only this user's processes may see the program picture.
// One instance serves a socket: a socket that another process still accepts
// on is never taken over (listening fails with TransportError::socketInUse),
// only a stale one left by an instance that is gone; `stopListening` (and
// the listener's end) removes the socket again. Asked whether it is a camera
// listener (CameraListenerQuestion), it answers, so a second instance can
// tell itself from an unrelated program that holds the path. Clients are bounded in
// number and in the length of the process name they report.
//
// Frames pass through a queue of two, the oldest dropped; each frame is
// encoded once, into a buffer the listener reuses (FrameBodyPool), the same
// bytes go to every running client, and each finished write lets the next
// waiting frame go. A client that stops reading only loses its own frames
// (UnixSocketConnection::maximumPendingBytes).
//
// Accepting runs on the listener queue, a client's state changes and
// messages on that client's queue, frames on the send queue. Subscribers of
// `connectionsPublisher` and the `DALChanges` observers are called on those
// queues and move to the main loop themselves when they touch the interface.
// Make instances with `make`, handing the registry whose `DALChanges`
// observers are told.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "kit/core/FixedSizeQueue.h"
#include "kit/link/camera/FrameBodyPool.h"
#include "kit/link/camera/UnixSocketConnection.h"
#include "kit/link/camera/UnixSocketConnectionDelegate.h"
#include "kit/link/transport/ListenerState.h"
#include "kit/messages/SorvenMessage.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {

class SorvenNotificationCenter;

class UnixSocketListener final : public UnixSocketConnectionDelegate,
                                 public std::enable_shared_from_this<UnixSocketListener> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Connections = std::map<UuidBytes, std::shared_ptr<UnixSocketConnection>>;
    static constexpr int frameQueueSize = 2;
    // Camera clients served at once; one more is closed as it arrives.
    static constexpr std::size_t maximumClients = 32;
    // The longest process name kept, in bytes; a longer one is cut there
    // (at a character boundary).
    static constexpr std::size_t maximumProcessNameLength = 256;

    // `notificationCenter` outlives the listener; the clients' large bodies
    // draw on `bodyBudget`, which outlives them.
    static std::shared_ptr<UnixSocketListener> make(SorvenNotificationCenter& notificationCenter,
                                                    UnfinishedBodyBudget& bodyBudget);
    UnixSocketListener(Passkey, SorvenNotificationCenter& notificationCenter, UnfinishedBodyBudget& bodyBudget);
    ~UnixSocketListener() override;
    UnixSocketListener(const UnixSocketListener&) = delete;
    UnixSocketListener& operator=(const UnixSocketListener&) = delete;

    // Listens at `path`, replacing (and closing) any earlier socket of this
    // listener. The socket's directory is created private when missing; one
    // that is not private, a file at `path` that is not this user's socket,
    // or a socket another process listens on makes listening fail (logged,
    // and `state` reports it). Returns once the socket is listening or has
    // failed.
    void startListening(const std::string& path);
    // Stops accepting and removes the socket file (when it is still the one
    // this listener made). Clients already connected stay.
    void stopListening();

    // The clients by UUID; the publisher gives the whole table after each
    // change the listener announces.
    Connections connections() const { return connections_.get(); }
    AnyPublisher<Connections> connectionsPublisher() const { return connections_.publisher(); }
    // Every state of the listening socket, as it happens.
    std::optional<ListenerState> state() const { return state_.get(); }
    AnyPublisher<std::optional<ListenerState>> statePublisher() const { return state_.publisher(); }

    // Sends a raw HEVC frame to every running client; any other message is
    // ignored. Safe from any thread.
    template <class T>
    void broadcast(const T& message) {
        if constexpr (std::is_same_v<T, RawHEVCData>) {
            broadcastFrame(message);
        } else if constexpr (std::is_same_v<T, SorvenMessage>) {
            if (auto* frame = std::get_if<RawHEVCData>(&message)) broadcastFrame(*frame);
        }
    }

    void connection(UnixSocketConnection& connection, const NetworkConnectionState& didChange) override;
    void connection(UnixSocketConnection& connection, const SorvenMessage& didReceive) override;

private:
    struct Acceptor;

    void listen(const std::string& path);
    void failListening(const std::string& path, const std::error_code& error);
    void accept(const std::shared_ptr<Acceptor>& acceptor);
    void accepted(const std::shared_ptr<Acceptor>& acceptor, const std::error_code& error,
                  asio::local::stream_protocol::socket socket);
    void closeAcceptor();

    void handle(UnixSocketConnection& client, const DALMessage& message);
    void handle(UnixSocketConnection& client, const DALStatsMessage& message);
    void remove(UnixSocketConnection& client);
    // Publishes the table as it is now; call with `tableMutex_` held.
    void announce() SORVEN_REQUIRES(tableMutex_);

    void broadcastFrame(RawHEVCData frame);
    void sendNextFrame();
    void send(const RawHEVCData& frame);

    SorvenNotificationCenter& notificationCenter_;
    UnfinishedBodyBudget& bodyBudget_;
    const std::shared_ptr<DispatchQueue> listenerQueue_;
    const std::shared_ptr<DispatchQueue> sendQueue_;
    std::shared_ptr<Acceptor> acceptor_;  // listener queue only

    // The table itself; `connections_` publishes copies of it. Held while
    // publishing so copies go out in the order the changes were made.
    mutable RecursiveMutex tableMutex_;
    Connections table_ SORVEN_GUARDED_BY(tableMutex_);

    Published<Connections> connections_;
    Published<std::optional<ListenerState>> state_{std::nullopt};
    FixedSizeQueue<RawHEVCData> frameQueue_{frameQueueSize, true};
    FrameBodyPool bodies_;  // send queue only
};

}  // namespace sorven
