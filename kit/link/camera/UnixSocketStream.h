// One connected socket under the camera plug-in's client. The client makes a
// new one for every successful connection attempt and throws it away when it
// ends; the stream only frames, writes and reads, and hands each state change
// and each received body to its owner instead of publishing them itself.
#pragma once

#include <asio/local/stream_protocol.hpp>
#include <functional>
#include <system_error>

#include "kit/link/transport/StreamConnection.h"

namespace sorven {

class UnixSocketStream final : public StreamConnection<asio::local::stream_protocol> {
public:
    struct Handlers {
        std::function<void(const State&)> stateChanged;
        std::function<void(SorvenMessageType, const ByteBuffer&)> bodyReceived;
        std::function<void(const std::error_code&)> receiveFailed;
    };

    // A connected socket, not started yet. The handlers run on the stream's
    // own queue.
    UnixSocketStream(asio::local::stream_protocol::socket socket, ConnectionParameters parameters, Handlers handlers);

protected:
    void stateDidChange(const State& state) override;
    void receiveDidFail(const std::error_code& error) override;
    void handleFrame(SorvenMessageType type, const ByteBuffer& body) override;

private:
    Handlers handlers_;
};

}  // namespace sorven
