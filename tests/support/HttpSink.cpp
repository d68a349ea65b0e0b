/*
 * Listens on a loopback port, answers complete requests with an empty 200 and keeps them for a
 * test to inspect. The constructor binds and starts a thread that accepts connections and hands
 * each one to a thread running serve, which takes requests in turn until the peer closes or a read
 * fails. mutex_ guards both the thread list and the recorded requests, so requests() can copy them
 * while connections are still adding more.
 */
#include "support/HttpSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sorven::test {

HttpSink::HttpSink() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below learns which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("HttpSink: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] {
        while (true) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard lock(mutex_);
            clients_.emplace_back([this, fd] { serve(fd); });
        }
    });
}

HttpSink::~HttpSink() {
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    // The shutdown wakes the blocked accept4 with an error, which ends the loop; without it this
    // join could wait forever.
    acceptThread_.join();
    std::vector<std::thread> clients;
    {
        std::lock_guard lock(mutex_);
        clients.swap(clients_);
    }
    for (auto& t : clients) t.detach();
}

std::string HttpSink::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<HttpSink::Request> HttpSink::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpSink::serve(int fd) {
    std::string buffer;
    char chunk[4096];
    while (true) {
        // Bytes left over from the previous request may already hold a whole header, so look
        // before reading more.
        auto headerEnd = buffer.find("\r\n\r\n");
        while (headerEnd == std::string::npos) {
            auto n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            headerEnd = buffer.find("\r\n\r\n");
        }
        Request req;
        std::string head = buffer.substr(0, headerEnd);
        auto lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // For "POST /v1/logs HTTP/1.1" the spaces are at 4 and 13, so the path is the 8 characters
        // from 5.
        auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            auto end = head.find("\r\n", pos);
            // The head was cut before the blank line, so its last header has no line ending.
            if (end == std::string::npos) end = head.size();
            auto line = head.substr(pos, end - pos);
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                auto value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                // A repeated header keeps its last value.
                req.headers[name] = value;
            }
            pos = end + 2;
        }
        std::size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
        buffer.erase(0, headerEnd + 4);
        while (buffer.size() < length) {
            auto n = ::recv(fd, chunk, sizeof chunk, 0);
            // A peer that leaves mid-body gets no reply, and its partial request is not recorded.
            if (n <= 0) {
                ::close(fd);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        req.body = buffer.substr(0, length);
        // What remains is the start of the next request on this connection.
        buffer.erase(0, length);
        {
            // Recorded before the reply goes out, so a client that has its 200 will find the
            // request in requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(req));
        }
        static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
    }
}

}  // namespace sorven::test
