// Shared by the camera socket tests: a registry of the test's own for its
// listeners, a recorder of DALChanges notifications,
// a bare socket client that speaks the framing by hand (so a test controls
// every byte and can stop reading), numbered test frames, and a child
// process running the test peer (sorven-camera-socket-peer), optionally as
// another user, whose report lines the test waits for.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/DALChanges.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "link/transport/TestBodyBudget.h"
#include "support/TestSupport.h"

extern char** environ;

namespace sorven::test {

// A payload whose bytes depend on the frame number, so a receiver can tell a
// frame arrived whole and unmixed.
inline RawHEVCData numberedFrame(std::uint32_t number, std::size_t size = 1000) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(number * 31 + i);
    return RawHEVCData(number, ByteBuffer(std::move(bytes)));
}

inline bool isNumberedFrame(const RawHEVCData& frame) {
    for (std::size_t i = 0; i < frame.data.size(); ++i)
        if (frame.data[i] != static_cast<std::uint8_t>(frame.sequenceNumber * 31 + i)) return false;
    return true;
}

class DALRecorder final : public DALChanges {
public:
    struct Event {
        bool started;
        UuidBytes client;
        std::optional<std::string> processName;
    };

    void dalClientDidStart(const UuidBytes& client) override { add({true, client, std::nullopt}); }
    void dalClientDidStop(const UuidBytes& client, const std::optional<std::string>& processName) override {
        add({false, client, processName});
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(bool started) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& e : events_) n += e.started == started;
        return n;
    }

private:
    void add(Event event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// The registry a test hands the camera socket listeners it makes, apart
// from the process's. A client's queue may still be telling of a client
// that left when the test lets go of its listener, so the registry, as it
// ends, waits until nothing holds the listeners it knows of.
class CameraSocketNotifications {
public:
    CameraSocketNotifications() = default;
    CameraSocketNotifications(const CameraSocketNotifications&) = delete;
    CameraSocketNotifications& operator=(const CameraSocketNotifications&) = delete;
    ~CameraSocketNotifications() {
        for (const auto& listener : listeners_)
            EXPECT_TRUE(eventually([&] { return listener.expired(); })) << "a listener outlived its registry";
    }

    SorvenNotificationCenter& center() { return center_; }
    // A listener that tells this registry.
    std::shared_ptr<UnixSocketListener> makeListener() {
        auto listener = UnixSocketListener::make(center_, bodyBudget());
        track(*listener);
        return listener;
    }
    // One made elsewhere with `center()` (a server manager's), waited for too.
    void track(UnixSocketListener& listener) { listeners_.push_back(listener.weak_from_this()); }

private:
    SorvenNotificationCenter center_;
    std::vector<std::weak_ptr<UnixSocketListener>> listeners_;
};

// Registers a recorder with `center` for the life of the test.
class ScopedDALRecorder {
public:
    explicit ScopedDALRecorder(SorvenNotificationCenter& center)
        : center_(center), recorder_(std::make_shared<DALRecorder>()) {
        center_.registerObserver<DALChanges>(recorder_);
    }
    ~ScopedDALRecorder() { center_.unregisterObserver<DALChanges>(recorder_.get()); }
    DALRecorder& operator*() const { return *recorder_; }
    DALRecorder* operator->() const { return recorder_.get(); }

private:
    SorvenNotificationCenter& center_;
    std::shared_ptr<DALRecorder> recorder_;
};

// A client written against the socket API directly.
class RawSocketClient {
public:
    RawSocketClient() = default;
    ~RawSocketClient() { close(); }
    RawSocketClient(const RawSocketClient&) = delete;
    RawSocketClient& operator=(const RawSocketClient&) = delete;

    // errno of the failure, or 0.
    int connect(const std::string& path, int receiveBuffer = 0) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            int error = errno;
            close();
            return error;
        }
        return 0;
    }

    bool send(const SorvenMessage& message) {
        auto body = SorvenMessageCodec::encode(message);
        if (!body) return false;
        auto header = TLVFramingProtocol::makeHeader(rawValue(sorvenMessageType(message)),
                                                     static_cast<std::uint32_t>(body.value().size()));
        return writeAll(header.data(), header.size()) && writeAll(body.value().data(), body.value().size());
    }

    // The next message, or nothing on a time-out or when the peer closed.
    std::optional<SorvenMessage> receive(Duration timeout = std::chrono::seconds(5)) {
        std::uint8_t header[TLVFramingProtocol::headerSize];
        if (!readAll(header, sizeof header, timeout)) return std::nullopt;
        auto parsed = TLVFramingProtocol::parseHeader(header);
        std::vector<std::uint8_t> body(parsed.length);
        if (!readAll(body.data(), body.size(), timeout)) return std::nullopt;
        auto decoded = SorvenMessageCodec::decode(parsed.type, ByteBuffer(std::move(body)));
        if (!decoded || !decoded.value()) return std::nullopt;
        return *decoded.value();
    }

    // True when the peer closed within `timeout` (anything still unread is
    // skipped).
    bool waitForClose(Duration timeout = std::chrono::seconds(5)) {
        auto deadline = MonotonicTime::now() + timeout;
        std::uint8_t scratch[4096];
        while (MonotonicTime::now() < deadline) {
            if (!readable(std::chrono::milliseconds(50))) continue;
            ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
        }
        return false;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

private:
    bool readable(Duration timeout) {
        pollfd p{fd_, POLLIN, 0};
        int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
        return ::poll(&p, 1, ms) > 0;
    }
    bool writeAll(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool readAll(std::uint8_t* data, std::size_t size, Duration timeout) {
        auto deadline = MonotonicTime::now() + timeout;
        while (size > 0) {
            auto left = deadline - MonotonicTime::now();
            if (left <= Duration::zero() || !readable(left)) return false;
            ssize_t n = ::recv(fd_, data, size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    int fd_ = -1;
};

// A socket path in a fresh private directory, as the per-user path would be.
class PrivateSocketPath {
public:
    PrivateSocketPath() : path_(dir_.path() / "sorven" / "co.sorven.socket") {}
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path directory() const { return path_.parent_path(); }
    std::filesystem::path root() const { return dir_.path(); }
    std::string string() const { return path_.string(); }

private:
    TempDir dir_;
    std::filesystem::path path_;
};

inline bool runningAsRoot() { return ::geteuid() == 0; }

inline uid_t nobodyUserID() { return 65534; }

// The test peer program, run from a copy in a directory every user can
// read, so it can also run as another user.
class PeerProgram {
public:
    PeerProgram() {
        ::chmod(dir_.path().c_str(), 0755);
        path_ = dir_.path() / "sorven-camera-socket-peer";
        std::filesystem::copy_file(binaryDirectory() / "sorven-camera-socket-peer", path_);
        ::chmod(path_.c_str(), 0755);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    TempDir dir_;
    std::filesystem::path path_;
};

// A running peer. Its report lines (those beginning with "@", without it)
// are collected as they come; other output is its log.
class PeerProcess {
public:
    PeerProcess(const PeerProgram& program, std::vector<std::string> arguments, std::optional<std::string> user = {}) {
        std::vector<std::string> command;
        if (user) command = {"/usr/sbin/runuser", "-u", *user, "--"};
        command.push_back(program.path().string());
        for (auto& a : arguments) command.push_back(std::move(a));
        std::vector<char*> argv;
        for (auto& c : command) argv.push_back(c.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        if (rc != 0) {
            ADD_FAILURE() << "could not start " << argv[0] << ": " << std::strerror(rc);
            pid_ = -1;
        }
        reader_ = std::thread([this, fd = out[0]] { readLines(fd); });
    }

    // A peer that was not killed must end cleanly (sanitizer reports make
    // its status non-zero).
    ~PeerProcess() {
        int status = stop();
        if (reader_.joinable()) reader_.join();
        if (!killed_ && status != 0) ADD_FAILURE() << "the peer ended with status " << status;
    }

    // Closes the peer's input, which tells it to finish, and waits for it.
    int stop() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        return wait();
    }

    void kill() {
        killed_ = true;
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        wait();
    }

    // Waits until a report line satisfies `match`.
    bool waitFor(const std::function<bool(const std::string&)>& match, Duration timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& line : lines_)
                if (match(line)) return true;
            return false;
        });
    }
    bool waitForLine(const std::string& line, Duration timeout = std::chrono::seconds(10)) {
        return waitFor([&](const std::string& l) { return l == line; }, timeout);
    }
    bool waitForFinish(Duration timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return finished_; });
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (auto& line : lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

private:
    int wait() {
        if (pid_ <= 0) return exitStatus_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return exitStatus_;
    }

    void readLines(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.empty() || line[0] != '@') continue;
                std::lock_guard lock(mutex_);
                lines_.push_back(line.substr(1));
                changed_.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int exitStatus_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool finished_ = false;
    bool killed_ = false;
};

}  // namespace sorven::test
