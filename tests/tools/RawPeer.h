// A peer of the phone link made of a bare TCP socket, for tests that play a
// hostile host: it connects from a chosen loopback source address, writes
// whatever bytes it is given (whole framed messages, or a header alone) and
// reads only when asked, so it can hold the link in any state a real peer
// could.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "support/TestSupport.h"

namespace sorven::test {

class RawPeer {
public:
    // Connects from `source` (a 127.0.0.0/8 address) to 127.0.0.1:`port`.
    // A receive buffer size, when given, is set before connecting.
    RawPeer(const std::string& source, int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Writes every byte; false once the link refuses more (closed or reset).
    bool send(const std::vector<std::uint8_t>& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // True once the other side has closed the link (end of stream or reset)
    // within `timeout`; what it sent before is read and dropped.
    bool closedWithin(Duration timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
        }
        return false;
    }

    // One framed message, as a phone sends it.
    static std::vector<std::uint8_t> frame(const SorvenMessage& message) {
        auto body = SorvenMessageCodec::encode(message).value();
        auto header = TLVFramingProtocol::makeHeader(rawValue(sorvenMessageType(message)),
                                                     static_cast<std::uint32_t>(body.size()));
        std::vector<std::uint8_t> out(header.size() + body.size());
        std::memcpy(out.data(), header.data(), header.size());
        if (!body.empty()) std::memcpy(out.data() + header.size(), body.data(), body.size());
        return out;
    }

private:
    int fd_ = -1;
};

}  // namespace sorven::test
