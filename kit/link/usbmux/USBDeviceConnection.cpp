/*
 * Drives one tunnel from `setup` through `preparing` and `ready` to a final `failed` or
 * `cancelled`. Once the socket has started, a read loop runs on the queue; the client side also
 * sends Connect, and the loop looks only for its Result until that arrives, then hands each frame
 * to the data stream. State moves are decided under `mutex_` and announced after it is released,
 * so a handler may call back into the tunnel.
 */
#include "kit/link/usbmux/USBDeviceConnection.h"

#include "kit/platform/Check.h"

#include <variant>

#include "kit/link/transport/TransportError.h"
#include "kit/link/usbmux/UsbmuxdEndpoint.h"
#include "kit/link/usbmux/UsbmuxdReply.h"
#include "kit/link/usbmux/UsbmuxdRequest.h"
#include "kit/link/usbmux/UsbmuxdSocket.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/HandlerSink.h"

namespace sorven {

namespace {
// There is a single error code, so the message does not depend on the number.
class ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "USBDeviceConnection.Error"; }
    std::string message(int) const override { return "connectionCancelled"; }
};
}  // namespace

const std::error_category& USBDeviceConnection::errorCategory() {
    // Error codes compare categories by address, so all of them must share this one instance.
    static const ErrorCategory category;
    return category;
}

std::shared_ptr<USBDeviceConnection> USBDeviceConnection::create(std::int64_t deviceID, std::uint16_t port,
                                                                 UnfinishedBodyBudget& bodyBudget,
                                                                 std::string socketPath) {
    if (socketPath.empty()) socketPath = UsbmuxdEndpoint::path();
    return std::shared_ptr<USBDeviceConnection>(
        new USBDeviceConnection(UsbmuxdSocket::toDaemon(std::move(socketPath), bodyBudget), deviceID, port));
}

std::shared_ptr<USBDeviceConnection> USBDeviceConnection::accepted(std::shared_ptr<UsbmuxdSocket> socket) {
    // Leaving out both device and port marks the accepting side, which `socketStarted` takes as
    // ready without a Connect.
    return std::shared_ptr<USBDeviceConnection>(new USBDeviceConnection(std::move(socket), std::nullopt, std::nullopt));
}

USBDeviceConnection::USBDeviceConnection(std::shared_ptr<UsbmuxdSocket> socket, std::optional<std::int64_t> deviceID,
                                         std::optional<std::uint16_t> port)
    : socket_(std::move(socket)), deviceID_(deviceID), port_(port) {}

// The read callback holds the tunnel only weakly, so the tunnel can go while a read is pending;
// the socket has to be ended here.
USBDeviceConnection::~USBDeviceConnection() { socket_->cancel(); }

void USBDeviceConnection::start(std::shared_ptr<Executor> queue) {
    {
        MutexLock lock(mutex_);
        if (state_.kind != State::Kind::setup) return;
        // State and queue change under one lock, so no thread sees `preparing` while `queue_` is
        // still empty.
        state_ = State::preparing();
        queue_ = queue;
    }
    announce(State::preparing());
    socket_->start(std::move(queue), [weak = weak_from_this()](std::error_code error) {
        if (auto self = weak.lock()) self->socketStarted(error);
    });
}

void USBDeviceConnection::socketStarted(std::error_code error) {
    checkOnQueue();
    if (error) return fail(error);
    // Reading starts before Connect is sent, so the Result finds a reader waiting.
    receiveNext();
    if (deviceID_ || port_) {
        sendConnectRequest();
    } else {
        transition(State::ready());
    }
}

void USBDeviceConnection::sendConnectRequest() {
    // `create()` sets both values and `accepted()` sets neither; Connect needs the two together.
    if (!deviceID_ || !port_) return;
    socket_->send({ByteBuffer(UsbmuxdRequest::connect(*deviceID_, *port_))},
                  [weak = weak_from_this()](std::error_code error) {
                      auto self = weak.lock();
                      if (self && error) self->fail(error);
                  });
}

// One read is outstanding at a time: `handleFrame` asks for the next only when it is done with
// this one, which keeps frames in order.
void USBDeviceConnection::receiveNext() {
    socket_->receive([weak = weak_from_this()](std::optional<ByteBuffer> frame, std::error_code error) {
        if (auto self = weak.lock()) self->handleFrame(std::move(frame), error);
    });
}

void USBDeviceConnection::handleFrame(std::optional<ByteBuffer> frame, std::error_code error) {
    checkOnQueue();
    // Read afresh for each frame, since `cancel()` may have ended the tunnel from another thread.
    auto kind = state().kind;
    if (kind == State::Kind::preparing) {
        // Until the daemon answers Connect, only its Result matters.
        auto reply = frame ? UsbmuxdReply::parse(frame->span()) : std::nullopt;
        // Anything but a Result is passed over and the tunnel stays in `preparing`.
        if (reply) {
            if (auto* result = std::get_if<UsbmuxdReply::Result>(&reply->message)) {
                if (result->outcome) return fail(result->outcome);
                transition(State::ready());
            }
        }
    } else if (kind == State::Kind::ready) {
        receivedData_.send(frame);
    } else {
        return;  // ended: the loop stops here
    }
    // Checked after the frame is delivered, so in `ready` the last data reaches subscribers before
    // `failed` does.
    if (error) return fail(error);
    receiveNext();
}

void USBDeviceConnection::fail(std::error_code error) {
    // A broken connection can fail both a read and a send; only the first ends the tunnel, so the
    // failure is announced once.
    if (transition(State::failed(error))) socket_->cancel();
}

bool USBDeviceConnection::transition(State state) {
    {
        MutexLock lock(mutex_);
        if (state_.kind == State::Kind::failed || state_.kind == State::Kind::cancelled) return false;
        state_ = state;
    }
    announce(state);
    return true;
}

void USBDeviceConnection::announce(const State& state) {
    std::shared_ptr<Executor> queue;
    {
        MutexLock lock(mutex_);
        queue = queue_;
    }
    // Carries the state by value, because `state_` may have moved on before the queue runs this.
    auto call = [weak = weak_from_this(), state] {
        if (auto self = weak.lock()) self->states_.send(state);
    };
    if (queue && !queue->isCurrent()) {
        queue->post(std::move(call));
    } else {
        call();
    }
}

void USBDeviceConnection::cancel() {
    {
        MutexLock lock(mutex_);
        auto kind = state_.kind;
        if (kind == State::Kind::failed || kind == State::Kind::cancelled) return;
        // Set before the socket is closed, so errors caused by closing find the tunnel ended and
        // are not reported as `failed`.
        state_ = State::cancelled();
    }
    socket_->cancel();
    announce(State::cancelled());
}

void USBDeviceConnection::send(ByteBuffer data, SendCompletion completion) {
    send(std::vector<ByteBuffer>{std::move(data)}, std::move(completion));
}

void USBDeviceConnection::send(std::vector<ByteBuffer> parts, SendCompletion completion) {
    if (state().kind != State::Kind::ready) {
        if (completion) completion(Error::connectionCancelled);
        return;
    }
    std::size_t length = 0;
    for (const auto& part : parts) length += part.size();
    const std::size_t waiting = socket_->backlogBytes();
    // An idle socket takes a message of any size, even 20 MiB. With 10 MiB waiting, 6 MiB more
    // just reaches the 16 MiB limit and is accepted, while one byte beyond that ends the tunnel.
    if (waiting > 0 && waiting + length > maximumBacklogBytes) {
        const auto error = make_error_code(TransportError::backlogExceeded);
        // Fails first, so `completion` already sees the final state.
        fail(error);
        if (completion) completion(error);
        return;
    }
    socket_->send(std::move(parts), std::move(completion));
}

USBDeviceConnection::State USBDeviceConnection::state() const {
    MutexLock lock(mutex_);
    return state_;
}

void USBDeviceConnection::setStateUpdateHandler(StateUpdateHandler handler) {
    // Uses key 0 and the data handler key 1, so setting one does not drop the other.
    setHandler(handlers_, 0, states_, std::move(handler));
}

void USBDeviceConnection::setReceivedDataHandler(ReceivedDataHandler handler) {
    setHandler(handlers_, 1, receivedData_, std::move(handler));
}

void USBDeviceConnection::checkOnQueue() const {
#if SORVEN_DCHECK_IS_ON
    std::shared_ptr<Executor> queue;
    {
        MutexLock lock(mutex_);
        queue = queue_;
    }
    // Without a queue, before `start`, there is nothing to check.
    if (queue) SORVEN_DCHECK_RUN_ON(*queue);
#endif
}

}  // namespace sorven
