// A tunnel through the USB multiplexing daemon to a TCP port on a device.
// The client side connects to the daemon, asks it to Connect to the port and,
// once the daemon agrees, carries whole messages: each `send` becomes one
// frame in the tunnel and each arriving frame is handed on as one block.
// The device side wraps a connection its listener accepted; it skips the
// Connect step and is ready as soon as it starts.
//
// State changes and handler calls happen on the queue given to `start`;
// `send` and `state()` may be called from any thread. The tunnel never
// reconnects: its owner makes a new one. `failed` and `cancelled` are final.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "kit/media/ByteBuffer.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/FrameStream.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

class UnfinishedBodyBudget;
class UsbmuxdSocket;

class USBDeviceConnection : public std::enable_shared_from_this<USBDeviceConnection> {
public:
    struct State {
        enum class Kind { failed, setup, preparing, ready, cancelled };
        Kind kind = Kind::setup;
        std::error_code error;  // set in `failed` only

        static State failed(std::error_code error) { return {Kind::failed, error}; }
        static State setup() { return {Kind::setup, {}}; }
        static State preparing() { return {Kind::preparing, {}}; }
        static State ready() { return {Kind::ready, {}}; }
        static State cancelled() { return {Kind::cancelled, {}}; }
        bool operator==(const State&) const = default;
    };

    // Given to a send that finds the tunnel not ready.
    enum class Error { connectionCancelled = 1 };
    static const std::error_category& errorCategory();
    friend std::error_code make_error_code(Error error) { return {static_cast<int>(error), errorCategory()}; }

    using StateUpdateHandler = std::function<void(const State&)>;
    using ReceivedDataHandler = std::function<void(std::optional<ByteBuffer>)>;
    using SendCompletion = std::function<void(std::error_code)>;

    // A tunnel to `port` on the daemon's device `deviceID`, through the daemon
    // at `socketPath` (empty: `UsbmuxdEndpoint::path()`), its large frames
    // drawing on `bodyBudget`, which outlives the tunnel. Not started.
    static std::shared_ptr<USBDeviceConnection> create(std::int64_t deviceID, std::uint16_t port,
                                                       UnfinishedBodyBudget& bodyBudget, std::string socketPath = {});
    // A connection the device-side listener accepted. Not started.
    static std::shared_ptr<USBDeviceConnection> accepted(std::shared_ptr<UsbmuxdSocket> socket);

    ~USBDeviceConnection();
    USBDeviceConnection(const USBDeviceConnection&) = delete;
    USBDeviceConnection& operator=(const USBDeviceConnection&) = delete;

    // In `setup` only: becomes `preparing` and connects; later calls do nothing.
    void start(std::shared_ptr<Executor> queue);
    // In `setup`, `preparing` or `ready`: becomes `cancelled` and closes.
    void cancel();
    // In `ready`, writes `data` as one frame; `completion` runs on the queue
    // once it is written, with the socket's error if it could not be.
    // Otherwise nothing is sent and `completion` gets `connectionCancelled`
    // at once, on the calling thread. A tunnel that already holds
    // `maximumBacklogBytes` unwritten fails with
    // TransportError::backlogExceeded instead: its peer does not read.
    static constexpr std::size_t maximumBacklogBytes = std::size_t{16} << 20;
    void send(ByteBuffer data, SendCompletion completion = nullptr);
    // As above, for a message made of parts sent one after the other.
    void send(std::vector<ByteBuffer> parts, SendCompletion completion = nullptr);

    State state() const;
    std::optional<std::int64_t> deviceID() const { return deviceID_; }
    std::optional<std::uint16_t> port() const { return port_; }
    // Each state, on the queue once started; each received frame (none at
    // the end of the stream), on the reading thread, kept by nobody.
    AnyPublisher<State> statePublisher() const { return states_.eraseToAnyPublisher(); }
    AnyPublisher<std::optional<ByteBuffer>> receivedDataPublisher() const { return receivedData_.publisher(); }
    // The owner's callbacks, kept by name: each a sink on its stream that
    // replaces the previous one (none: drops it).
    void setStateUpdateHandler(StateUpdateHandler handler);
    void setReceivedDataHandler(ReceivedDataHandler handler);

private:
    USBDeviceConnection(std::shared_ptr<UsbmuxdSocket> socket, std::optional<std::int64_t> deviceID,
                        std::optional<std::uint16_t> port);
    void socketStarted(std::error_code error);
    void sendConnectRequest();
    void receiveNext();
    void handleFrame(std::optional<ByteBuffer> frame, std::error_code error);
    // Moves to `state` unless the tunnel already ended; reports it.
    bool transition(State state);
    void fail(std::error_code error);
    void announce(const State& state);
    // Debug builds: the caller runs on the queue given to `start`.
    void checkOnQueue() const;

    const std::shared_ptr<UsbmuxdSocket> socket_;
    const std::optional<std::int64_t> deviceID_;
    const std::optional<std::uint16_t> port_;
    mutable Mutex mutex_;
    State state_ SORVEN_GUARDED_BY(mutex_);
    std::shared_ptr<Executor> queue_ SORVEN_GUARDED_BY(mutex_);
    PassthroughSubject<State> states_;
    FrameStream<std::optional<ByteBuffer>> receivedData_;
    CancellableTable<int> handlers_;
};

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::USBDeviceConnection::Error> : std::true_type {};
