// A stand-in for the USB multiplexing daemon as it behaves on Linux, for
// tests of the client: it reads requests written as XML property lists only
// (a binary one gets no answer), answers Listen with Result 0 followed by an
// Attached message per device, turns a Connect into a raw byte tunnel to the
// device's port on 127.0.0.1, and on detach tells its listeners and closes
// the device's tunnels. There is no phone: a "device" is a number and its
// properties, and its ports are local ports (optionally remapped, so tests
// can run the device side on a free port).
#pragma once

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace sorven::tools {

class FakeUsbmuxd {
public:
    struct Device {
        std::int64_t deviceID = 0;
        std::string serialNumber;
    };

    FakeUsbmuxd(asio::io_context& context, const std::string& socketPath);
    ~FakeUsbmuxd();

    // Connects to `to` on 127.0.0.1 whenever a Connect names device port `from`.
    void mapPort(std::uint16_t from, std::uint16_t to) { portMap_[from] = to; }
    void attach(Device device);
    void detach(std::int64_t deviceID);

    struct Client;

private:
    friend struct Client;
    void acceptNext();
    void handleRequest(const std::shared_ptr<Client>& client, std::uint32_t tag, std::uint32_t version,
                       std::uint32_t messageType, const std::string& body);
    void connect(const std::shared_ptr<Client>& client, std::uint32_t tag, std::int64_t deviceID,
                 std::uint16_t swappedPort);

    asio::io_context& context_;
    asio::local::stream_protocol::acceptor acceptor_;
    std::string socketPath_;
    std::map<std::int64_t, Device> devices_;
    std::map<std::uint16_t, std::uint16_t> portMap_;
    std::set<std::shared_ptr<Client>> clients_;
};

}  // namespace sorven::tools
