/*
 * Adds to a stream connection what the listener needs per camera client: the details the client
 * reported, a cap on the frames waiting for it, and the forwarding of messages and state changes
 * to a delegate. The reported details sit together in one Atomic, so related values change in one
 * step. The delegate is held weakly and locked for each call; once it is gone, messages and states
 * are no longer passed on. Frames are counted when offered and uncounted when their write
 * completes, which is what makes room for later ones.
 */
#include "kit/link/camera/UnixSocketConnection.h"

#include "kit/core/Log.h"
#include "kit/link/transport/TransportError.h"

namespace sorven {

// Makes the id here and hands it on, because the base class needs it for the queue labels before
// `uuid_` exists.
UnixSocketConnection::UnixSocketConnection(asio::local::stream_protocol::socket socket,
                                           UnfinishedBodyBudget& bodyBudget)
    : UnixSocketConnection(std::move(socket), bodyBudget, makeUuidBytes()) {}

UnixSocketConnection::UnixSocketConnection(asio::local::stream_protocol::socket socket,
                                           UnfinishedBodyBudget& bodyBudget, const UuidBytes& uuid)
    : StreamConnection(std::move(socket), ConnectionParameters{.bodyBudget = bodyBudget},
                       QueueLabels{"co.sorven.UnixSocketConnection." + uuidToString(uuid),
                                   "co.sorven.UnixSocketConnection.receive." + uuidToString(uuid)}),
      uuid_(uuid) {
    // Deliveries happen inside the receive step, on the connection queue,
    // while the connection is alive, so `this` is safe here.
    cancellables_.insert(receivedMessagePublisher().sink([this](const std::optional<SorvenMessage>& message) {
        if (!message) return;
        if (auto delegate = this->delegate()) delegate->connection(*this, *message);
    }));
}

// The sink captures `this`, so it is cancelled before any member is destroyed.
UnixSocketConnection::~UnixSocketConnection() { cancellables_.cancelAll(); }

std::optional<std::string> UnixSocketConnection::processName() const {
    return fields_.mutate([](const Fields& f) { return f.processName; });
}

std::optional<std::uint8_t> UnixSocketConnection::inputFPS() const {
    return fields_.mutate([](const Fields& f) { return f.inputFPS; });
}

std::optional<std::uint8_t> UnixSocketConnection::outputFPS() const {
    return fields_.mutate([](const Fields& f) { return f.outputFPS; });
}

DALMessage::Command UnixSocketConnection::latestCommand() const {
    return fields_.mutate([](const Fields& f) { return f.latestCommand; });
}

bool UnixSocketConnection::isRunning() const {
    return fields_.mutate([](const Fields& f) { return f.isRunning; });
}

void UnixSocketConnection::setProcessName(std::optional<std::string> name) {
    fields_.mutate([&](Fields& f) { f.processName = std::move(name); });
}

void UnixSocketConnection::setLatestCommand(DALMessage::Command command) {
    // Both fields change in one step, so no reader sees a start command with `isRunning` still
    // false.
    fields_.mutate([&](Fields& f) {
        f.latestCommand = command;
        f.isRunning = command == DALMessage::Command::start;
    });
}

void UnixSocketConnection::setIsRunning(bool running) {
    // Leaves the latest command as it is, unlike setLatestCommand.
    fields_.mutate([&](Fields& f) { f.isRunning = running; });
}

void UnixSocketConnection::setFPS(std::uint8_t input, std::uint8_t output) {
    fields_.mutate([&](Fields& f) {
        f.inputFPS = input;
        f.outputFPS = output;
    });
}

bool UnixSocketConnection::offerFrame(const ByteBuffer& body, std::function<void()> done) {
    // Only the listener's send queue offers frames, and completions only
    // lower the counts, so checking and then adding cannot overshoot.
    std::size_t frames = pending_->frames.load();
    std::size_t bytes = pending_->bytes.load();
    // With two 3 MiB frames waiting, a third would make 9 MiB, over the limit of 8, and is
    // dropped. With none waiting, even a 10 MiB frame passes, so a large picture can still get
    // through.
    if (frames > 0 && (frames >= maximumPendingFrames || bytes + body.size() > maximumPendingBytes)) {
        dropped_.fetch_add(1);
        return false;
    }
    // Counted before the write is handed over: a completion that ran first would take the unsigned
    // counts below zero and wrap them.
    pending_->frames.fetch_add(1);
    pending_->bytes.fetch_add(body.size());
    sendFrame(SorvenMessageType::rawhevcData, body,
              [pending = pending_, size = body.size(), done = std::move(done)](const std::optional<NetworkError>&) {
                  // Runs after a failed write as well, or the counts would never come down. They
                  // are lowered before `done`, because the listener's `done` sends the next frame,
                  // which should find this room free.
                  pending->frames.fetch_sub(1);
                  pending->bytes.fetch_sub(size);
                  if (done) done();
              });
    return true;
}

std::string UnixSocketConnection::peerName() const {
    auto name = processName();
    return "camera client " + uuidToString(uuid_) + (name && !name->empty() ? " (" + *name + ")" : std::string());
}

void UnixSocketConnection::stateDidChange(const State& state) {
    // The delegate hears of the state before it is logged; on failed or cancelled, the listener
    // takes the client out of its table during this call.
    if (auto delegate = this->delegate()) delegate->connection(*this, state);
    switch (state.kind()) {
        case State::Kind::ready: Log::debug("established"); break;
        case State::Kind::waiting: Log::debug("waiting with error: " + state.error().message()); break;
        case State::Kind::failed: Log::debug("failed with error: " + state.error().message()); break;
        case State::Kind::setup: Log::debug("setup"); break;
        case State::Kind::preparing: Log::debug("preparing"); break;
        case State::Kind::cancelled: Log::debug("cancelled"); break;
    }
}

// Only logs; the listener drops a client on a state change, not from here.
void UnixSocketConnection::receiveDidFail(const std::error_code& error) {
    // A peer that went away is no fault of ours.
    if (isPeerGone(error))
        Log::debug("receiveMessage failed with error: " + error.message());
    else
        Log::error("receiveMessage failed with error: " + error.message());
}

}  // namespace sorven
