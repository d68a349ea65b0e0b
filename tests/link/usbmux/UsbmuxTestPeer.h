// Test helpers for the daemon client: the other end of a daemon socket,
// scripted by the test (it reads the client's frames and writes whatever
// replies a case needs) and a child process with a pipe to its standard
// input.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/link/usbmux/PlistNode.h"
#include "kit/link/usbmux/UsbmuxdFramingProtocol.h"
#include "support/Recorder.h"

namespace sorven::test {

using Bytes = std::vector<std::uint8_t>;

// Puts a 16-byte header of four 32-bit fields, lowest byte first, in front of the body. The length
// is a separate argument, so a test can announce a size that does not match the body.
inline Bytes frameBytes(const Bytes& body, std::uint32_t length) {
    Bytes out;
    out.reserve(16 + body.size());
    for (std::uint32_t field : {length, 1u, 8u, 1u})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    for (auto byte : body) out.push_back(byte);
    return out;
}
// The length counts the header too: a body of two bytes is announced as 18, which is sent as 12 00
// 00 00 in hex.
inline Bytes frameBytes(const Bytes& body) { return frameBytes(body, static_cast<std::uint32_t>(body.size() + 16)); }

// A property-list dictionary of a daemon message, built by a test.
inline PlistNode plistMessage(const char* type) {
    auto node = PlistNode::dictionary();
    node.set("MessageType", PlistNode::string(type));
    return node;
}
inline Bytes resultXml(std::int64_t number) {
    auto node = plistMessage("Result");
    node.set("Number", PlistNode::integer(static_cast<std::uint64_t>(number)));
    return node.xml();
}
// The three text identifiers get different prefixes, for id 3 "SERIAL3", "USB3" and "UDID3", so a
// test can tell which of them the client picked up.
inline PlistNode deviceProperties(std::int64_t id, std::int64_t location = 0x1410, const char* type = "USB") {
    auto properties = PlistNode::dictionary();
    properties.set("DeviceID", PlistNode::integer(static_cast<std::uint64_t>(id)));
    properties.set("ProductID", PlistNode::integer(0x12a8));
    properties.set("LocationID", PlistNode::integer(static_cast<std::uint64_t>(location)));
    properties.set("ConnectionSpeed", PlistNode::integer(480000000));
    properties.set("ConnectionType", PlistNode::string(type));
    properties.set("SerialNumber", PlistNode::string("SERIAL" + std::to_string(id)));
    properties.set("USBSerialNumber", PlistNode::string("USB" + std::to_string(id)));
    properties.set("UDID", PlistNode::string("UDID" + std::to_string(id)));
    return properties;
}
// The device's values sit one level down under "Properties", whereas a Detached message carries
// its DeviceID at the top.
inline Bytes attachedXml(PlistNode properties) {
    auto node = plistMessage("Attached");
    node.set("Properties", std::move(properties));
    return node.xml();
}
inline Bytes detachedXml(std::int64_t id) {
    auto node = plistMessage("Detached");
    node.set("DeviceID", PlistNode::integer(static_cast<std::uint64_t>(id)));
    return node.xml();
}

// One end of a stream socket with blocking, time-limited reads.
class PeerSocket {
public:
    explicit PeerSocket(int fd = -1) : fd_(fd) {}
    // The source is left with -1, so its destructor closes nothing and each descriptor has one
    // owner. Declaring the moves also rules out copying.
    PeerSocket(PeerSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    PeerSocket& operator=(PeerSocket&& other) noexcept {
        // The descriptor held so far is closed before the new one is taken over.
        close();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~PeerSocket() { close(); }
    bool valid() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void write(const Bytes& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
            // to a closed peer into an error, where SIGPIPE would end the whole test program; the
            // error is then dropped and the rest left unsent.
            auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void writeFrame(const Bytes& body) const { write(frameBytes(body)); }

    // Exactly `count` bytes, or nothing when the peer closed or time ran out.
    std::optional<Bytes> read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        Bytes out(count);
        std::size_t done = 0;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (done < count) {
            // The time left is worked out anew on each round, so data that trickles in cannot
            // stretch the total beyond `timeout`.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            auto n = ::recv(fd_, out.data() + done, count - done, 0);
            // End of file and errors both give nullopt, and bytes already read for this call are
            // lost.
            if (n <= 0) return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return out;
    }
    // The body of the next frame.
    std::optional<Bytes> readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        // Header and body each get the full timeout, so a call can take up to twice as long as
        // asked.
        auto header = read(16, timeout);
        if (!header) return std::nullopt;
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= std::uint32_t{(*header)[i]} << (8 * i);
        // A length below 16 could not even cover the header, and the subtraction below would wrap
        // around. Exactly 16 is a valid frame with an empty body, which is returned as an empty
        // vector, not as nullopt.
        if (length < 16) return std::nullopt;
        return read(length - 16, timeout);
    }
    // True once the other end closed (reads give end of file).
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::uint8_t byte;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            // Data still waiting is read and thrown away, because the end of file comes only after
            // it. Don't expect to read frames after this call. An error, such as a reset, counts
            // as closed too.
            auto n = ::recv(fd_, &byte, 1, 0);
            if (n <= 0) return true;
        }
        return false;
    }

private:
    int fd_;
};

// A listening Unix-domain socket standing in for the daemon.
class ScriptedDaemon {
public:
    explicit ScriptedDaemon(std::string path) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte less than the array is copied into a zeroed structure, so the path always ends
        // in a null byte.
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        ::unlink(path_.c_str());
        // Binding and listening are both done in the constructor, so a client can connect at once
        // and wait in the backlog for accept(). On failure the descriptor becomes -1, which
        // listening() reports.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 8) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ScriptedDaemon() {
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    bool listening() const { return fd_ >= 0; }

    PeerSocket accept(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return PeerSocket();
        // A failed accept4() gives -1, so the caller sees the same invalid socket as after a
        // timeout.
        return PeerSocket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    std::string path_;
    int fd_ = -1;
};

// A child process with its standard input on a pipe and its standard output
// discarded; killed when the object goes away.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
        int pipeFds[2];
        // If no pipe can be made both members stay at -1, so running() is false and stop() has
        // nothing to do.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends are close-on-exec, but the copy made here as standard input is not, so it
        // is the one end the child keeps.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The path is used as given, without a search through PATH. After a failure pid_ is set
        // back to -1, so that stop() never signals a process that was not started here.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[0]);
        input_ = pipeFds[1];
    }
    ~ChildProcess() { stop(); }
    // Tells whether the child was started and not yet stopped; one that exited by itself still
    // counts as running.
    bool running() const { return pid_ > 0; }
    // The newline is added here, so pass the command without one.
    void tell(const std::string& line) const {
        auto text = line + "\n";
        [[maybe_unused]] auto n = ::write(input_, text.data(), text.size());
    }
    void stop() {
        // Closing the pipe gives the child an end of file on its input before it is told to
        // terminate. The wait that follows blocks until it has exited. Resetting both members
        // makes a second stop(), such as the destructor's, harmless.
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

}  // namespace sorven::test
