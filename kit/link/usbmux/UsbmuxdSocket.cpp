/*
 * Moves whole frames over a local stream socket, reading and writing asynchronously on the
 * socket's strand and calling the owner back on the owner's queue. `start` must come first, since
 * it sets that queue and connects if there is a path. Incoming frames go to a waiting handler, or
 * one is kept until the next `receive`; outgoing frames line up and are written one at a time.
 * `cancel` closes the socket on the strand, after which receive handlers are dropped while send
 * completions are still answered.
 */
#include "kit/link/usbmux/UsbmuxdSocket.h"

#include <algorithm>
#include <array>
#include <asio/buffer.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <cstdio>

#include "kit/link/transport/TransportError.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/platform/Check.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

namespace {
// Must match what `send` adds to the backlog, header included: parts of 4 and 100 bytes count as
// 120.
template <class Item>
std::size_t bytesOf(const Item& item) {
    std::size_t length = item.header.size();
    for (const auto& part : item.parts) length += part.size();
    return length;
}
}  // namespace

UsbmuxdSocket::UsbmuxdSocket(Socket socket, std::string path, UnfinishedBodyBudget& bodyBudget)
    : socket_(std::move(socket)), path_(std::move(path)), bodyBudget_(bodyBudget) {}

UsbmuxdSocket::~UsbmuxdSocket() = default;

// The pool may run handlers on several threads; the strand runs one at a time, so the read state
// and the outgoing line need no lock.
UsbmuxdSocket::Socket UsbmuxdSocket::makeSocket() { return Socket(asio::make_strand(WorkerPool::shared().context())); }

std::shared_ptr<UsbmuxdSocket> UsbmuxdSocket::toDaemon(std::string path, UnfinishedBodyBudget& bodyBudget) {
    return std::shared_ptr<UsbmuxdSocket>(new UsbmuxdSocket(makeSocket(), std::move(path), bodyBudget));
}

// The empty path marks a socket that is already connected; `start` then reports success without
// connecting.
std::shared_ptr<UsbmuxdSocket> UsbmuxdSocket::accepted(Socket socket, UnfinishedBodyBudget& bodyBudget) {
    return std::shared_ptr<UsbmuxdSocket>(new UsbmuxdSocket(std::move(socket), {}, bodyBudget));
}

std::shared_ptr<Executor> UsbmuxdSocket::queue() const {
    MutexLock lock(queueMutex_);
    return queue_;
}

// Without a queue the work is dropped. Cancellation is checked when the work runs, not when it is
// posted, so a callback already in the queue is still held back; send completions pass true to get
// through.
void UsbmuxdSocket::deliver(std::function<void()> work, bool evenWhenCancelled) {
    auto target = queue();
    if (!target) return;
    target->post([self = shared_from_this(), work = std::move(work), evenWhenCancelled] {
        if (!evenWhenCancelled && self->isCancelled()) return;
        work();
    });
}

void UsbmuxdSocket::start(std::shared_ptr<Executor> queue, StartHandler onStart) {
    {
        // Set before anything is posted, because `deliver` drops work while there is no queue.
        MutexLock lock(queueMutex_);
        queue_ = std::move(queue);
    }
    if (path_.empty()) {
        deliver([onStart = std::move(onStart)] { onStart({}); });
        return;
    }
    asio::post(socket_.get_executor(), [self = shared_from_this(), onStart = std::move(onStart)]() mutable {
        asio::generic::stream_protocol::endpoint endpoint;
        try {
            endpoint = asio::local::stream_protocol::endpoint(self->path_);
        } catch (const std::system_error& error) {  // a path longer than a socket address holds
            self->deliver([onStart = std::move(onStart), code = error.code()] { onStart(code); });
            return;
        }
        self->socket_.async_connect(endpoint, [self, onStart = std::move(onStart)](const std::error_code& error) {
            self->deliver([onStart, error] { onStart(error); });
        });
    });
}

// Asks for one frame, so the owner calls it again for each further one. Only one handler can wait:
// a second call before a frame arrives replaces the first. After `cancel` the handler is dropped
// without being called.
void UsbmuxdSocket::receive(ReceiveHandler handler) {
    asio::post(socket_.get_executor(), [self = shared_from_this(), handler = std::move(handler)]() mutable {
        if (self->isCancelled()) return;
        if (self->readAhead_) {
            auto frame = std::exchange(self->readAhead_, std::nullopt);
            self->handOver(std::move(handler), std::move(frame->frame), frame->error);
            return;
        }
        self->waiting_ = std::move(handler);
        if (!self->reading_) self->readFrame();
    });
}

void UsbmuxdSocket::handOver(ReceiveHandler handler, std::optional<ByteBuffer> frame, std::error_code error) {
    deliver([handler = std::move(handler), frame = std::move(frame), error]() mutable {
        handler(std::move(frame), error);
    });
    // The next frame is read while this one is handled; it waits here, so at
    // most one frame is read ahead of the owner.
    if (!error && !reading_) readFrame();
}

// A body on its way in: the bytes so far in a buffer that grows as they
// arrive, and what it holds of the budget for unfinished bodies.
struct UsbmuxdSocket::PendingBody {
    static constexpr std::size_t chunk = 256u << 10;

    PendingBody(std::size_t length, UnfinishedBodyBudget& budget) : length(length), budget(budget) {}
    ~PendingBody() {
        if (charged > 0) budget.release(charged);
    }

    // Room for the next read; false when the budget cannot cover it.
    bool grow() {
        std::size_t size = std::min(length, std::max(chunk, 2 * received));
        if (size > chunk && size > charged) {
            if (!budget.tryAcquire(size - charged)) return false;
            charged = size;
        }
        bytes.resize(size);
        return true;
    }

    const std::size_t length;
    UnfinishedBodyBudget& budget;
    std::vector<std::uint8_t> bytes;
    std::size_t received = 0;
    std::size_t charged = 0;
};

void UsbmuxdSocket::readFrame() {
    SORVEN_DCHECK(onStrand());
    reading_ = true;
    asio::async_read(socket_, asio::buffer(incomingHeader_),
                     [self = shared_from_this()](const std::error_code& error, std::size_t) {
                         if (error) return self->frameRead(std::nullopt, error);
                         std::error_code malformed;
                         auto length = UsbmuxdFramingProtocol::bodyLength(self->incomingHeader_, malformed);
                         if (malformed) return self->frameRead(std::nullopt, malformed);
                         self->readBody(std::make_shared<PendingBody>(length, self->bodyBudget_));
                     });
}

void UsbmuxdSocket::readBody(std::shared_ptr<PendingBody> body) {
    SORVEN_DCHECK(onStrand());
    // An empty body ends here at once, with no read and no charge.
    if (body->received == body->length) {
        body->bytes.resize(body->length);
        return frameRead(ByteBuffer(std::move(body->bytes)), {});
    }
    if (!body->grow()) return frameRead(std::nullopt, make_error_code(TransportError::bodyBudgetExceeded));
    // The read completes only when the buffer is full or the socket fails, so each round ends with
    // a larger buffer, a finished body or an error.
    asio::async_read(socket_, asio::buffer(body->bytes.data() + body->received, body->bytes.size() - body->received),
                     [self = shared_from_this(), body](const std::error_code& error, std::size_t count) {
                         body->received += count;
                         if (error) return self->frameRead(std::nullopt, error);
                         self->readBody(body);
                     });
}

// Each read ends here, whether it succeeded or failed. `reading_` is cleared first, because
// `handOver` starts the next read only when it is false.
void UsbmuxdSocket::frameRead(std::optional<ByteBuffer> frame, std::error_code error) {
    SORVEN_DCHECK(onStrand());
    reading_ = false;
    if (isCancelled()) {
        // The owner's handler may hold the owner; let both go.
        waiting_ = nullptr;
        readAhead_.reset();
        return;
    }
    if (waiting_) return handOver(std::exchange(waiting_, nullptr), std::move(frame), error);
    // Nobody is waiting, so the frame or the error is kept for the next `receive`, and no further
    // read starts until then.
    readAhead_ = Incoming{std::move(frame), error};
}

void UsbmuxdSocket::send(std::vector<ByteBuffer> parts, SendCompletion completion) {
    // Failures found before queueing are answered on the owner's queue, or directly on the
    // caller's thread while there is none.
    auto answer = [this, &completion](std::error_code code) {
        if (!completion) return;
        if (queue()) {
            deliver([completion = std::move(completion), code] { completion(code); }, true);
        } else {
            completion(code);
        }
    };
    std::size_t length = 0;
    for (auto& part : parts) length += part.size();
    if (length > UsbmuxdFramingProtocol::maximumBodyLength) {
        return answer(std::make_error_code(std::errc::message_size));
    }
    if (!queue()) return answer(std::make_error_code(std::errc::not_connected));
    // Counted here and not on the strand, so the backlog includes frames that are still on their
    // way there.
    backlogBytes_ += length + UsbmuxdFramingProtocol::headerSize;
    Outgoing item{UsbmuxdFramingProtocol::header(length), std::move(parts), std::move(completion)};
    asio::post(socket_.get_executor(), [self = shared_from_this(), item = std::move(item)]() mutable {
        self->outgoing_.push_back(std::move(item));
        // A length of one means no write was running. Otherwise the running write's handler goes
        // on to this item, so two writes never mix their bytes.
        if (self->outgoing_.size() == 1) self->writeNext();
    });
}

void UsbmuxdSocket::writeNext() {
    SORVEN_DCHECK(onStrand());
    // Completions are delivered despite the cancellation, so each queued send still gets its
    // answer.
    if (isCancelled()) {
        // Nothing more goes out once the owner let the connection go.
        for (auto& item : outgoing_) {
            backlogBytes_ -= bytesOf(item);
            if (item.completion) {
                deliver([completion = std::move(item.completion)] { completion(asio::error::operation_aborted); },
                        true);
            }
        }
        outgoing_.clear();
        return;
    }
    // The item stays at the front until its write ends, because the buffers only point into its
    // header and parts.
    auto& next = outgoing_.front();
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(next.parts.size() + 1);
    buffers.push_back(asio::buffer(next.header));
    for (auto& part : next.parts) buffers.push_back(asio::buffer(part.data(), part.size()));
    asio::async_write(socket_, buffers, [self = shared_from_this()](const std::error_code& error, std::size_t) {
        auto done = std::move(self->outgoing_.front());
        self->outgoing_.pop_front();
        self->backlogBytes_ -= bytesOf(done);
        // A write cut off by `cancel` is expected and not printed, but its completion still gets
        // the error.
        if (error && !self->isCancelled()) {
            std::printf("%s:handleOutput(framer:message:messageLength:isComplete:) -- Error writing output: %s\n",
                        __FILE__, error.message().c_str());
            std::fflush(stdout);
        }
        if (done.completion) {
            self->deliver([completion = std::move(done.completion), error] { completion(error); }, true);
        }
        // Goes on after an error too, so the remaining items each get an answer.
        if (!self->outgoing_.empty()) self->writeNext();
    });
}

void UsbmuxdSocket::cancel() {
    // Only the first call closes the socket. The flag is set before the post, so callbacks waiting
    // in the queue are held back at once.
    if (cancelled_.exchange(true)) return;
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->waiting_ = nullptr;
        self->readAhead_.reset();
        std::error_code ignored;
        // Closing ends the pending read and write with an error; their handlers then see the flag
        // and let go of what is left.
        self->socket_.shutdown(Socket::shutdown_both, ignored);
        self->socket_.close(ignored);
    });
}

// False for a socket made on any other kind of executor, so an accepted socket needs a strand like
// the one from `makeSocket`.
bool UsbmuxdSocket::onStrand() const {
    auto executor = const_cast<Socket&>(socket_).get_executor();
    auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>();
    return strand && strand->running_in_this_thread();
}

}  // namespace sorven
