/*
 * Accepts clients on a Unix socket, answers their framed property-list requests, and hands a
 * connection over to a raw byte relay once its Connect succeeds. A connection goes from
 * `acceptNext` to `Client::readRequest`, then `handleRequest`, which either queues replies through
 * `send` or calls `connect`, and from there to `startRelay`. The device table, port map and client
 * set are shared by these steps without a lock, so calls into the daemon belong on the one thread
 * that runs the `io_context`. Pending handlers hold a shared pointer to their client, which
 * therefore outlives its removal from the set until the last handler has run.
 */
#include "FakeUsbmuxd.h"

#include <unistd.h>

#include <array>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>

#include "kit/link/usbmux/PlistNode.h"
#include "kit/link/usbmux/UsbmuxdError.h"
#include "kit/link/usbmux/UsbmuxdFramingProtocol.h"
#include "kit/link/usbmux/UsbmuxdRequest.h"

namespace sorven::tools {

namespace {
std::uint32_t readLittleEndian(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// Lowest byte first, whatever the host's byte order: 300 (0x12C) is appended as 2C 01 00 00.
void writeLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A reply frame: like the daemon, answer with the request's tag.
std::string frame(const PlistNode& message, std::uint32_t tag) {
    auto body = message.xml();
    std::string out;
    // The length field counts the header as well as the body; `readRequest` subtracts the header
    // again on the way in.
    writeLittleEndian(out, static_cast<std::uint32_t>(body.size() + UsbmuxdFramingProtocol::headerSize));
    writeLittleEndian(out, UsbmuxdFramingProtocol::version);
    writeLittleEndian(out, UsbmuxdFramingProtocol::propertyListMessageType);
    writeLittleEndian(out, tag);
    out.append(body.begin(), body.end());
    return out;
}

PlistNode message(const char* type) {
    auto node = PlistNode::dictionary();
    node.set("MessageType", PlistNode::string(type));
    return node;
}

PlistNode result(int number) {
    auto node = message("Result");
    node.set("Number", PlistNode::integer(static_cast<std::uint64_t>(number)));
    return node;
}

// The location is derived from the device number, so that devices differ in it: device 3 gets
// 0x14100003. The one serial number fills all three identity keys.
PlistNode attached(const FakeUsbmuxd::Device& device) {
    auto properties = PlistNode::dictionary();
    properties.set("ConnectionSpeed", PlistNode::integer(480000000));
    properties.set("ConnectionType", PlistNode::string("USB"));
    properties.set("DeviceID", PlistNode::integer(static_cast<std::uint64_t>(device.deviceID)));
    properties.set("LocationID", PlistNode::integer(0x14100000 + static_cast<std::uint64_t>(device.deviceID)));
    properties.set("ProductID", PlistNode::integer(0x12a8));
    properties.set("SerialNumber", PlistNode::string(device.serialNumber));
    properties.set("UDID", PlistNode::string(device.serialNumber));
    properties.set("USBSerialNumber", PlistNode::string(device.serialNumber));
    auto node = message("Attached");
    node.set("DeviceID", PlistNode::integer(static_cast<std::uint64_t>(device.deviceID)));
    node.set("Properties", std::move(properties));
    return node;
}
}  // namespace

// One connection, first in request mode and then, after a Connect, a tunnel. It must be owned by a
// `shared_ptr` before any method runs, because the handlers call `shared_from_this`, and the
// daemon it refers to must outlive it.
struct FakeUsbmuxd::Client : std::enable_shared_from_this<Client> {
    Client(FakeUsbmuxd& daemon, asio::local::stream_protocol::socket socket)
        : daemon(daemon), socket(std::move(socket)) {}

    FakeUsbmuxd& daemon;
    asio::local::stream_protocol::socket socket;
    bool listening = false;
    // Set as soon as a Connect is accepted, before the device side has answered. It stops the
    // reading of requests and lets `detach` find the session.
    std::optional<std::int64_t> tunnelDevice;
    std::optional<asio::ip::tcp::socket> device;
    // Four little-endian words: length at offset 0, version at 4, message type at 8, tag at 12.
    std::array<std::uint8_t, 16> header{};
    std::string body;
    // The front element is the buffer of the write in progress, so it may be popped only when that
    // write completes. Appending to a deque leaves it in place.
    std::deque<std::string> outgoing;
    // Runs once, when the queue has drained, so a step that must follow the last reply byte can
    // wait for it.
    std::function<void()> afterWrites;
    std::array<char, 65536> toDevice{};
    std::array<char, 65536> fromDevice{};

    void readRequest() {
        asio::async_read(socket, asio::buffer(header), [self = shared_from_this()](std::error_code error, std::size_t) {
            if (error) return self->close();
            auto length = readLittleEndian(self->header.data());
            // A length below the header size would wrap around in the subtraction that follows,
            // and the upper bound of 1 MiB limits what a client can make the daemon allocate.
            if (length < UsbmuxdFramingProtocol::headerSize || length > 1u << 20) return self->close();
            self->body.assign(length - UsbmuxdFramingProtocol::headerSize, '\0');
            asio::async_read(self->socket, asio::buffer(self->body), [self](std::error_code error, std::size_t) {
                if (error) return self->close();
                bool keepReading = true;
                self->daemon.handleRequest(self, readLittleEndian(self->header.data() + 12),
                                           readLittleEndian(self->header.data() + 4),
                                           readLittleEndian(self->header.data() + 8), self->body);
                // `handleRequest` sets `tunnelDevice` before it returns. Reading on after that
                // would swallow the first tunnel bytes as a request header.
                keepReading = !self->tunnelDevice;
                if (keepReading) self->readRequest();
            });
        });
    }

    // A size of 1 after the push means no write was in flight, so one is started; otherwise
    // `writeNext` reaches the new element by itself. Two writes at once could interleave their
    // frames.
    void send(std::string bytes) {
        outgoing.push_back(std::move(bytes));
        if (outgoing.size() == 1) writeNext();
    }

    void writeNext() {
        asio::async_write(socket, asio::buffer(outgoing.front()),
                          [self = shared_from_this()](std::error_code error, std::size_t) {
                              if (error) return self->close();
                              self->outgoing.pop_front();
                              if (!self->outgoing.empty()) return self->writeNext();
                              // The member is emptied before the call, so the callback cannot run
                              // twice, and the reference it holds to this very client goes away
                              // with `next`.
                              if (auto next = std::exchange(self->afterWrites, nullptr)) next();
                          });
    }

    // Once the Connect is answered the socket carries the device's bytes
    // unchanged, both ways.
    void startRelay() {
        relayToDevice();
        relayFromDevice();
    }

    // Each direction has its own buffer and reads again only after the previous write has
    // finished. That keeps the buffer intact during the write and makes a slow receiver hold back
    // the sender.
    void relayToDevice() {
        socket.async_read_some(asio::buffer(toDevice),
                               [self = shared_from_this()](std::error_code error, std::size_t n) {
                                   if (error || !self->device) return self->close();
                                   asio::async_write(*self->device, asio::buffer(self->toDevice.data(), n),
                                                     [self](std::error_code error, std::size_t) {
                                                         if (error) return self->close();
                                                         self->relayToDevice();
                                                     });
                               });
    }

    void relayFromDevice() {
        if (!device) return;
        device->async_read_some(asio::buffer(fromDevice),
                                [self = shared_from_this()](std::error_code error, std::size_t n) {
                                    if (error) return self->close();
                                    asio::async_write(self->socket, asio::buffer(self->fromDevice.data(), n),
                                                      [self](std::error_code error, std::size_t) {
                                                          if (error) return self->close();
                                                          self->relayFromDevice();
                                                      });
                                });
    }

    // May be called repeatedly: closing the sockets makes pending operations fail, their handlers
    // call this again, and erasing an absent client does nothing. The erase comes last because it
    // may drop the set's reference.
    void close() {
        std::error_code ignored;
        socket.close(ignored);
        if (device) device->close(ignored);
        daemon.clients_.erase(shared_from_this());
    }
};

// A socket file left by an earlier run would make `bind` fail, so it is removed first. Failures to
// open, bind or listen are thrown as `std::system_error`.
FakeUsbmuxd::FakeUsbmuxd(asio::io_context& context, const std::string& socketPath)
    : context_(context), acceptor_(context), socketPath_(socketPath) {
    ::unlink(socketPath.c_str());
    asio::local::stream_protocol::endpoint endpoint(socketPath);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    acceptNext();
}

// Closing a Unix socket leaves its file in the file system, hence the explicit removal.
FakeUsbmuxd::~FakeUsbmuxd() { ::unlink(socketPath_.c_str()); }

// Each accepted connection arms the next accept; an error, such as the acceptor being closed, ends
// the chain.
void FakeUsbmuxd::acceptNext() {
    acceptor_.async_accept([this](std::error_code error, asio::local::stream_protocol::socket socket) {
        if (error) return;
        auto client = std::make_shared<Client>(*this, std::move(socket));
        clients_.insert(client);
        client->readRequest();
        acceptNext();
    });
}

// A number already in use has its entry replaced, and listeners are told again. Tag 0 marks a
// notice that answers no request.
void FakeUsbmuxd::attach(Device device) {
    devices_[device.deviceID] = device;
    for (auto& client : clients_)
        if (client->listening) client->send(frame(attached(device), 0));
}

void FakeUsbmuxd::detach(std::int64_t deviceID) {
    if (!devices_.erase(deviceID)) return;
    auto notice = message("Detached");
    notice.set("DeviceID", PlistNode::integer(static_cast<std::uint64_t>(deviceID)));
    auto bytes = frame(notice, 0);
    auto clients = clients_;  // closing a tunnel edits the set
    for (auto& client : clients) {
        if (client->listening) client->send(bytes);
        // An empty `tunnelDevice` compares unequal to every number, so clients without a tunnel
        // are left alone.
        if (client->tunnelDevice == deviceID) client->close();
    }
}

// Checks the frame's version and type before touching the body, and echoes the request's tag in
// each direct reply. A body that is dropped unanswered leaves the connection open for the next
// request.
void FakeUsbmuxd::handleRequest(const std::shared_ptr<Client>& client, std::uint32_t tag, std::uint32_t version,
                                std::uint32_t messageType, const std::string& body) {
    if (version != UsbmuxdFramingProtocol::version)
        return client->send(frame(result(rawValue(UsbmuxdError::badVersion)), tag));
    if (messageType != UsbmuxdFramingProtocol::propertyListMessageType)
        return client->send(frame(result(rawValue(UsbmuxdError::badCommand)), tag));
    // Like the Linux daemon: only XML is read; anything else goes unanswered.
    if (plist_is_binary(body.data(), static_cast<std::uint32_t>(body.size()))) return;
    plist_t parsed = nullptr;
    plist_from_xml(body.data(), static_cast<std::uint32_t>(body.size()), &parsed);
    PlistNode request(parsed);
    if (!request || plist_get_node_type(request.get()) != PLIST_DICT) return;
    auto type = PlistNode::stringMember(request.get(), "MessageType");
    if (type == "Listen") {
        client->listening = true;
        client->send(frame(result(0), tag));
        // Queued behind the Result, in ascending order of device number, since the map is sorted.
        for (auto& [id, device] : devices_) client->send(frame(attached(device), 0));
        return;
    }
    if (type == "Connect") {
        auto deviceID = PlistNode::integerMember(request.get(), "DeviceID");
        auto port = PlistNode::integerMember(request.get(), "PortNumber");
        // Missing fields and an unknown device get the same answer. `tunnelDevice` stays unset, so
        // the client may send another request on this connection.
        if (!deviceID || !port || !devices_.count(*deviceID)) {
            return client->send(frame(result(rawValue(UsbmuxdError::deviceNotConnected)), tag));
        }
        client->tunnelDevice = *deviceID;
        // Tests follow the tunnels asked for, whatever becomes of them.
        std::printf("connect %lld\n", static_cast<long long>(*deviceID));
        std::fflush(stdout);
        return connect(client, tag, *deviceID, static_cast<std::uint16_t>(*port));
    }
    client->send(frame(result(rawValue(UsbmuxdError::badCommand)), tag));
}

// The port number arrives in network byte order: on a little-endian machine, port 80 (0x0050) is
// sent as 20480 (0x5000). It is swapped back before the lookup, so the port map holds ordinary
// numbers, and a port without an entry is used as it is.
void FakeUsbmuxd::connect(const std::shared_ptr<Client>& client, std::uint32_t tag, std::int64_t,
                          std::uint16_t swappedPort) {
    std::uint16_t port = UsbmuxdRequest::swappedPort(swappedPort);
    if (auto mapped = portMap_.find(port); mapped != portMap_.end()) port = mapped->second;
    client->device.emplace(context_);
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    client->device->async_connect(endpoint, [client, tag](std::error_code error) {
        // A detach may have closed the client while this connect was pending; there is then nobody
        // left to answer.
        if (!client->socket.is_open()) return;
        if (error) {
            // The device refused: answer, then end the session as the daemon does.
            client->afterWrites = [client] { client->close(); };
            return client->send(frame(result(rawValue(UsbmuxdError::portNotAvailable)), tag));
        }
        // Set before the reply is queued, so the relay starts only after the Result has been
        // written completely. Device bytes sent earlier could mix with that frame.
        client->afterWrites = [client] { client->startRelay(); };
        client->send(frame(result(0), tag));
    });
}

}  // namespace sorven::tools
