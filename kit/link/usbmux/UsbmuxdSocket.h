// One framed stream to or from the USB multiplexing daemon: the client's
// socket to the daemon or, on the device side, a tunnel accepted from it.
// Every message is one frame (16-byte header, then the body); bodies are
// read straight into the buffer handed on and written from the sender's
// buffers (gathered, so a prefix and a payload need not be joined first).
//
// All socket work runs on a strand of the worker pool; every handler runs on
// the queue given to `start`. Receiving is pulled one frame at a time, with
// at most one frame read ahead, so a slow owner holds the peer back instead
// of piling frames up in memory. A body's buffer grows with the bytes that
// arrive, not with the length its header claims, and a large one draws on
// the budget for unfinished bodies the socket was made with (failing the
// read with TransportError::bodyBudgetExceeded when that is spent); the
// budget outlives the socket.
// After `cancel` no start or receive handler runs any more; send completions
// are still answered so a sender never waits for nothing.
#pragma once

#include <asio/generic/stream_protocol.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "kit/link/usbmux/UsbmuxdFramingProtocol.h"
#include "kit/media/ByteBuffer.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class UnfinishedBodyBudget;

class UsbmuxdSocket : public std::enable_shared_from_this<UsbmuxdSocket> {
public:
    using Socket = asio::generic::stream_protocol::socket;
    using StartHandler = std::function<void(std::error_code)>;
    using ReceiveHandler = std::function<void(std::optional<ByteBuffer> frame, std::error_code error)>;
    using SendCompletion = std::function<void(std::error_code)>;

    // A socket that connects to the daemon at `path` when started.
    static std::shared_ptr<UsbmuxdSocket> toDaemon(std::string path, UnfinishedBodyBudget& bodyBudget);
    // A connection the device-side listener accepted into `makeSocket()`.
    static std::shared_ptr<UsbmuxdSocket> accepted(Socket socket, UnfinishedBodyBudget& bodyBudget);
    // An unopened socket on a strand of its own, to accept into.
    static Socket makeSocket();

    ~UsbmuxdSocket();

    // Connects (a daemon socket) and reports the outcome once on `queue`; an
    // accepted socket reports success at once.
    void start(std::shared_ptr<Executor> queue, StartHandler onStart);
    // Reads the next frame. One receive at a time; call again from the
    // handler for the next. Errors: the socket's own, `eof` when the peer
    // closed, `bad_message` for a length below the header size,
    // `message_size` above the largest accepted frame.
    void receive(ReceiveHandler handler);
    // Writes the parts, one after the other, as the body of one frame, after
    // the frames sent before it.
    void send(std::vector<ByteBuffer> parts, SendCompletion completion);
    // Closes the socket; idempotent.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    // Bytes of frames handed to `send` and not yet written (or dropped).
    std::size_t backlogBytes() const { return backlogBytes_.load(); }

private:
    struct Outgoing {
        UsbmuxdFramingProtocol::Header header;
        std::vector<ByteBuffer> parts;
        SendCompletion completion;
    };

    struct Incoming {
        std::optional<ByteBuffer> frame;
        std::error_code error;
    };

    struct PendingBody;

    UsbmuxdSocket(Socket socket, std::string path, UnfinishedBodyBudget& bodyBudget);
    void readFrame();
    void readBody(std::shared_ptr<PendingBody> body);
    void frameRead(std::optional<ByteBuffer> frame, std::error_code error);
    void handOver(ReceiveHandler handler, std::optional<ByteBuffer> frame, std::error_code error);
    std::shared_ptr<Executor> queue() const;
    void deliver(std::function<void()> work, bool evenWhenCancelled = false);
    void writeNext();
    // Whether the calling thread runs the socket's strand (debug checks).
    bool onStrand() const;

    Socket socket_;
    const std::string path_;  // empty for an accepted socket
    UnfinishedBodyBudget& bodyBudget_;
    std::atomic<bool> cancelled_{false};
    std::atomic<std::size_t> backlogBytes_{0};
    mutable Mutex queueMutex_;
    std::shared_ptr<Executor> queue_ SORVEN_GUARDED_BY(queueMutex_);
    // Touched on the strand only.
    UsbmuxdFramingProtocol::Header incomingHeader_{};
    bool reading_ = false;
    ReceiveHandler waiting_;
    std::optional<Incoming> readAhead_;
    std::deque<Outgoing> outgoing_;
};

}  // namespace sorven
