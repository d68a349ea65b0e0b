// A minimal HTTP server on 127.0.0.1 that records every request body, so
// clients that post to a service can be tested against a real socket.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorven::test {

class HttpSink {
public:
    struct Request {
        std::string method, path, body;
        std::map<std::string, std::string> headers;  // lower-case names
    };

    HttpSink();
    ~HttpSink();
    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    std::vector<Request> requests() const;

private:
    void serve(int fd);
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
    std::vector<std::thread> clients_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace sorven::test
