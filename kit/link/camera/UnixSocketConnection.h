// One camera plug-in client on the application's side of the camera socket:
// the accepted socket plus what the client told about itself — the process
// it serves, its last command and its frame rates. The listener keeps one per
// client, updates these fields from the client's messages and writes the
// program frames on it while its last command is start.
//
// A client that stops reading must not make the application hold ever more
// frames for it: at most `maximumPendingFrames` frames and
// `maximumPendingBytes` bytes wait for its socket at any time (one frame is
// always let through), and frames beyond that are dropped for this client
// alone. A healthy client only has frames waiting while its queue is held up
// for a moment; a second of video rides that out without a gap.
//
// The process name comes from another process: it is shown and logged as
// plain text and never interpreted.
//
// Make instances with std::make_shared.
#pragma once

#include <asio/local/stream_protocol.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Atomic.h"
#include "kit/link/camera/UnixSocketConnectionDelegate.h"
#include "kit/link/transport/StreamConnection.h"
#include "kit/messages/DALMessage.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Uuid.h"

namespace sorven {

class UnixSocketConnection final : public StreamConnection<asio::local::stream_protocol> {
public:
    static constexpr std::size_t maximumPendingFrames = 30;
    static constexpr std::size_t maximumPendingBytes = 8u << 20;
    // Asked of the kernel for the accepted socket (it doubles it for its own
    // bookkeeping), so one 1080p picture fits in one write. A client that
    // stops reading thus has that much in the kernel besides what waits here.
    static constexpr int sendBufferSize = 2 << 20;

    // An accepted socket, not started yet. Its queues are
    // "co.sorven.UnixSocketConnection.<UUID>" (the socket) and
    // "co.sorven.UnixSocketConnection.receive.<UUID>" (where the answers to
    // what it receives are encoded). Large bodies from the client draw on
    // `bodyBudget`.
    UnixSocketConnection(asio::local::stream_protocol::socket socket, UnfinishedBodyBudget& bodyBudget);
    ~UnixSocketConnection() override;

    // The client's key in the listener's table, fixed at creation.
    const UuidBytes& uuid() const { return uuid_; }

    std::optional<std::string> processName() const;
    std::optional<std::uint8_t> inputFPS() const;
    std::optional<std::uint8_t> outputFPS() const;
    DALMessage::Command latestCommand() const;
    // True exactly when the last command was start.
    bool isRunning() const;

    // Set by the listener from the client's messages. Setting the command
    // also sets `isRunning`.
    void setProcessName(std::optional<std::string> name);
    void setLatestCommand(DALMessage::Command command);
    void setIsRunning(bool running);
    void setFPS(std::uint8_t input, std::uint8_t output);

    std::shared_ptr<UnixSocketConnectionDelegate> delegate() const { return delegate_.value().lock(); }
    void setDelegate(std::weak_ptr<UnixSocketConnectionDelegate> delegate) { delegate_ >> std::move(delegate); }

    // Writes one encoded raw HEVC body unless the client already has the
    // most frames waiting; `done` runs once the write has finished or failed.
    // Returns false when the frame was dropped (then `done` never runs).
    bool offerFrame(const ByteBuffer& body, std::function<void()> done);
    std::size_t pendingFrameCount() const { return pending_->frames.load(); }
    std::size_t pendingByteCount() const { return pending_->bytes.load(); }
    std::uint64_t droppedFrameCount() const { return dropped_.load(); }

protected:
    void stateDidChange(const State& state) override;
    void receiveDidFail(const std::error_code& error) override;

    std::string peerName() const override;

private:
    UnixSocketConnection(asio::local::stream_protocol::socket socket, UnfinishedBodyBudget& bodyBudget,
                         const UuidBytes& uuid);

    struct Fields {
        std::optional<std::string> processName;
        std::optional<std::uint8_t> inputFPS;
        std::optional<std::uint8_t> outputFPS;
        DALMessage::Command latestCommand = DALMessage::Command::stop;
        bool isRunning = false;
    };

    const UuidBytes uuid_;
    mutable Atomic<Fields> fields_;
    Atomic<std::weak_ptr<UnixSocketConnectionDelegate>> delegate_;
    struct Pending {
        std::atomic<std::size_t> frames{0};
        std::atomic<std::size_t> bytes{0};
    };
    // Shared with write completions, which may finish after the connection.
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    std::atomic<std::uint64_t> dropped_{0};
    CancellableSet cancellables_;
};

}  // namespace sorven
