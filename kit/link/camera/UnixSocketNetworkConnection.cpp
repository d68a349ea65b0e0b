/*
 * Keeps a camera client connected by polling for the socket file, and carries messages over
 * whatever stream is open. A fall of the connected flag or a one-second tick leads to
 * retryIfNeeded, which calls attempt; a successful connect ends in connected, which builds a
 * UnixSocketStream whose handlers report back. Connection state belongs to the connection queue,
 * while sends run on the send queue and share only stream_ with it. Each attempt takes a new
 * number, and callbacks carrying an older one are ignored.
 */
#include "kit/link/camera/UnixSocketNetworkConnection.h"

#include "kit/platform/Check.h"

#include <asio/bind_executor.hpp>
#include <filesystem>

#include "kit/core/Log.h"
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/camera/PeerCredentials.h"
#include "kit/link/transport/QueueExecutor.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

namespace {

// Queue labels carry the socket path with every "/" turned into ".".
std::string labelFor(std::string_view prefix, const std::string& path) {
    std::string label(prefix);
    // With the prefix "co.sorven.NetworkConnection." the path "/tmp/a" gives
    // "co.sorven.NetworkConnection..tmp.a"; the leading slash causes the double dot.
    for (char c : path) label += c == '/' ? '.' : c;
    return label;
}

}  // namespace

// The subscription is set up here and not in the constructor because the poll needs weak
// references to an object already owned by a shared_ptr. The sink holds the client weakly, since
// the client owns the subscription and a strong reference would keep it alive forever.
std::shared_ptr<UnixSocketNetworkConnection> UnixSocketNetworkConnection::make(std::string path,
                                                                               UnfinishedBodyBudget& bodyBudget) {
    auto client = std::make_shared<UnixSocketNetworkConnection>(std::move(path), bodyBudget, Passkey{});
    std::weak_ptr<UnixSocketNetworkConnection> weak = client;
    // The current value comes first, so the first poll runs right away. The
    // poll runs on the connection queue only, so its flags need no lock.
    client->cancellables_.insert(client->isConnectedPublisher()
                                     .removeDuplicates()
                                     .receiveOn(*client->connectionQueue_)
                                     .sink([weak](const bool& isConnected) {
                                         if (isConnected) return;
                                         if (auto self = weak.lock()) self->retryIfNeeded();
                                     }));
    return client;
}

// path_ is declared before the other members, so it is already set when they are built from it.
UnixSocketNetworkConnection::UnixSocketNetworkConnection(std::string path, UnfinishedBodyBudget& bodyBudget, Passkey)
    : path_(std::move(path)),
      endpoint_(ConnectionParameters::unixSocket(path_, bodyBudget).first),
      parameters_(ConnectionParameters::unixSocket(path_, bodyBudget).second),
      sendQueue_(std::make_shared<DispatchQueue>(labelFor("co.sorven.NetworkConnection.send.", path_))),
      connectionQueue_(std::make_shared<DispatchQueue>(labelFor("co.sorven.NetworkConnection.", path_))) {}

UnixSocketNetworkConnection::~UnixSocketNetworkConnection() {
    cancellables_.cancelAll();
    // Whatever is pending holds the client weakly and finds it gone; only a
    // connect in progress needs closing, on the queue that owns it.
    connectionQueue_->post([tick = tick_, socket = connecting_] {
        if (tick) tick->cancel();
        if (socket) {
            std::error_code ignored;
            socket->close(ignored);
        }
    });
}

// Needs a shared_ptr owner: shared_from_this throws in the constructor and in the destructor.
std::shared_ptr<UnixSocketNetworkConnection> UnixSocketNetworkConnection::self() {
    return std::static_pointer_cast<UnixSocketNetworkConnection>(shared_from_this());
}

// Unlike the poll, this makes an attempt even when connected, dropping the open stream. It leaves
// the tick and the retry flag alone.
void UnixSocketNetworkConnection::start() {
    connectionQueue_->post([weak = std::weak_ptr(self())] {
        if (auto self = weak.lock()) self->attempt();
    });
}

void UnixSocketNetworkConnection::retryIfNeeded() {
    SORVEN_DCHECK_RUN_ON(*connectionQueue_);
    if (isConnected()) return;
    if (isRetrying_.get()) return;
    std::error_code ignored;
    // With the error_code overload, a failed lookup counts as a missing file and does not throw;
    // the tick below then looks again.
    if (std::filesystem::exists(path_, ignored)) {
        // Set before the attempt, so that a further call within the same period stops at the check
        // above and does not replace the attempt just begun.
        isRetrying_ = true;
        attempt();
    }
    // One tick at a time: a fall of the connected flag while a tick is
    // pending must not start a second chain.
    if (tick_) return;
    // The chain feeds itself: each tick calls retryIfNeeded, which sets the next one. Once
    // connected, that call returns early and no tick is left, until the connected flag falls and
    // the sink starts the chain again.
    tick_ = std::make_shared<CancelFlag>();
    connectionQueue_->postAfter(
        retryInterval,
        [weak = std::weak_ptr(self())] {
            auto self = weak.lock();
            if (!self) return;
            self->tick_.reset();
            self->isRetrying_ = true;
            // Must be false before the call below, which would otherwise return at once and end
            // the polling.
            self->isRetrying_ = false;
            self->retryIfNeeded();
        },
        tick_);
}

void UnixSocketNetworkConnection::attempt() {
    SORVEN_DCHECK_RUN_ON(*connectionQueue_);
    dropStream();
    // A connect still unfinished when the next attempt begins is closed here; its handler then
    // finds that it was replaced.
    if (connecting_) {
        std::error_code ignored;
        connecting_->close(ignored);
        connecting_.reset();
    }
    // The first attempt is number 1. When a second makes this 2, anything still queued with 1 no
    // longer matches and is dropped.
    std::uint64_t current = ++attempt_;
    publishState(State::setup());
    publishState(State::preparing());
    // Checked before the asio endpoint is built, because its constructor throws on a path that is
    // too long. An empty path reports the same error.
    if (path_.empty() || path_.size() > CameraSocketPath::maximumLength) {
        publishState(State::failed(std::make_error_code(std::errc::filename_too_long)));
        return;
    }

    auto socket = std::make_shared<Socket>(WorkerPool::shared().context());
    connecting_ = socket;
    // The handler holds the connection queue, which its executor posts to.
    socket->async_connect(
        asio::local::stream_protocol::endpoint(path_),
        asio::bind_executor(QueueExecutor(*connectionQueue_), [weak = std::weak_ptr(self()), queue = connectionQueue_,
                                                               socket, current](const std::error_code& error) {
            if (auto self = weak.lock()) {
                self->connected(error, current, socket);
            } else {
                std::error_code ignored;
                socket->close(ignored);
            }
        }));
}

void UnixSocketNetworkConnection::connected(const std::error_code& error, std::uint64_t current,
                                            const std::shared_ptr<Socket>& socket) {
    if (current != attempt_ || connecting_ != socket) return;  // replaced by a newer attempt
    connecting_.reset();
    // Reported as waiting, not failed. A socket file with no listener behind it ends here with
    // connection refused, and the poll tries again.
    if (error) {
        publishState(State::waiting(error));
        return;
    }
    // Runs before the stream exists, so no message is exchanged with another user's server. The
    // poll is not stopped and will check again while the file is there.
    if (!PeerCredentials::isSameUser(socket->native_handle())) {
        auto peer = PeerCredentials::of(socket->native_handle());
        Log::warning("Refusing the camera socket at " + path_ + ": its server runs as user " +
                     (peer ? std::to_string(peer->uid) : std::string("unknown")));
        std::error_code ignored;
        socket->close(ignored);
        publishState(State::failed(std::make_error_code(std::errc::permission_denied)));
        publishState(State::cancelled());
        return;
    }
    auto stream = std::make_shared<UnixSocketStream>(std::move(*socket), parameters_, streamHandlers(current));
    stream_ >> stream;
    stream->start();
}

UnixSocketStream::Handlers UnixSocketNetworkConnection::streamHandlers(std::uint64_t current) {
    // The stream calls these on its own queue; everything the client owns is
    // touched on the connection queue, so each hops there, in order.
    std::weak_ptr<UnixSocketNetworkConnection> weak = self();
    // Held weakly, so handlers kept by a stream do not keep the queue alive.
    std::weak_ptr<DispatchQueue> queue = connectionQueue_;
    UnixSocketStream::Handlers handlers;
    handlers.stateChanged = [weak, queue, current](const State& state) {
        if (auto q = queue.lock())
            q->post([weak, current, state] {
                if (auto self = weak.lock()) self->streamStateChanged(current, state);
            });
    };
    handlers.bodyReceived = [weak, queue, current](SorvenMessageType type, const ByteBuffer& body) {
        if (auto q = queue.lock())
            q->post([weak, current, type, body] {
                auto self = weak.lock();
                // A body from a replaced stream is discarded here, before decoding.
                if (self && current == self->attempt_) self->decodeAndHandleResponse(body, type);
            });
    };
    // Only logs; the connection state changes through stateChanged alone.
    handlers.receiveFailed = [](const std::error_code& error) {
        Log::error("receiveMessage failed with error: " + error.message());
    };
    return handlers;
}

void UnixSocketNetworkConnection::streamStateChanged(std::uint64_t current, const State& state) {
    SORVEN_DCHECK_RUN_ON(*connectionQueue_);
    if (current != attempt_) return;
    switch (state.kind()) {
        // The client reported these itself when the attempt began.
        case State::Kind::setup:
        case State::Kind::preparing: return;
        case State::Kind::ready:
        case State::Kind::waiting: publishState(state); return;
        case State::Kind::failed:
        case State::Kind::cancelled:
            // The attempt number stays the same, so a cancelled that follows a failed is published
            // too; dropping the stream a second time does nothing.
            publishState(state);
            dropStream();
            return;
    }
}

void UnixSocketNetworkConnection::publishState(const State& state) {
    setState(state);
    Log::debug(state.logLine("Connection to " + endpoint_.name().value_or("unknown endpoint")));
}

// A send that has already copied the pointer keeps the stream alive until it is done with it.
void UnixSocketNetworkConnection::dropStream() {
    SORVEN_DCHECK_RUN_ON(*connectionQueue_);
    // Released outside the guard: the last reference closes the socket.
    auto stream = stream_.mutate([](auto& s) { return std::exchange(s, nullptr); });
}

void UnixSocketNetworkConnection::send(SorvenMessage message, SendCompletion completion) {
    sendQueue_->post(
        [weak = std::weak_ptr(self()), message = std::move(message), completion = std::move(completion)]() mutable {
            auto self = weak.lock();
            if (!self) {
                if (completion) completion(NetworkError::noConnection());
                return;
            }
            SorvenMessageType type = sorvenMessageType(message);
            auto encoded = SorvenMessageCodec::encode(message);
            if (!encoded) {
                if (completion) completion(NetworkError::encoding());
                return;
            }
            // Looked up when the block runs, not when send was called, so a message queued before
            // a reconnect goes to the newer stream. The copy stays valid if the connection queue
            // drops the stream meanwhile.
            auto stream = self->stream_.value();
            if (!stream) {
                if (completion) completion(NetworkError::noConnection());
                return;
            }
            // From here the stream has the duty to run the completion.
            stream->sendFrame(type, std::move(encoded).value(), std::move(completion));
        });
}

// Goes through the send queue to stay behind earlier sends. It leaves the poll running, so the
// client can connect again afterwards.
void UnixSocketNetworkConnection::cancel() {
    sendQueue_->post([weak = std::weak_ptr(self())] {
        auto self = weak.lock();
        if (!self) return;
        if (auto stream = self->stream_.value()) stream->cancel();
    });
}

}  // namespace sorven
