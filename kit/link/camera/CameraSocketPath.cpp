/*
 * Builds the per-user path of the camera socket and finds out what is at that path before a
 * listener takes it. Both probes connect as a client would: one only sees whether the connection
 * is accepted, the other goes on to exchange a framed question and answer. The exchange runs on a
 * non-blocking descriptor against a single deadline, so a silent program cannot hold the caller
 * past its patience. Removing a leftover socket depends on the first probe, and the file is
 * unlinked only after ownership, kind and silence have been checked. No state is kept between
 * calls.
 */
#include "kit/link/camera/CameraSocketPath.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/core/XdgPaths.h"
#include "kit/link/camera/CameraListenerQuestion.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/TransportError.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "kit/platform/FileDescriptor.h"

namespace sorven {

namespace {

// Reads errno, so call it straight after the failed call, before anything else can change the
// value.
std::error_code lastError() { return {errno, std::generic_category()}; }

std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The size must stay below the array's so that the terminating zero fits too: with Linux's 108
    // bytes, a path of 107 passes and one of 108 gives nothing. An empty path is refused because a
    // leading zero byte would mean an abstract name there, not a file.
    if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A socket that moves bytes until a deadline, never longer.
class BoundedSocket {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    BoundedSocket(int fd, Deadline deadline) : fd_(fd), deadline_(deadline) {}

    bool wait(short events) const {
        for (;;) {
            // Worked out afresh on each pass, so a poll interrupted by a signal resumes with what
            // is left rather than the full time. The cast cuts fractions: 0.9 ms left counts as 0
            // and ends the wait.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd watched{fd_, events, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            // A wake-up that brings only an error or hang-up, without the event asked for, counts
            // as failure.
            return ready > 0 && (watched.revents & events) != 0;
        }
    }

    // Sends first and waits only when the socket's buffer is full. A short send moves the pointer
    // on and loops, so true means that all bytes were handed to the kernel.
    bool write(const std::uint8_t* data, std::size_t size) const {
        while (size > 0) {
            // Without MSG_NOSIGNAL, a listener that closes early would raise SIGPIPE and by
            // default end the process; with it, send just fails.
            const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && errno == EAGAIN && wait(POLLOUT)) continue;
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Fills exactly `size` bytes or fails. The peer closing before that makes recv return 0, which
    // is a failure too; a size of 0 succeeds at once.
    bool read(std::uint8_t* data, std::size_t size) const {
        while (size > 0) {
            if (!wait(POLLIN)) return false;
            const ssize_t got = ::recv(fd_, data, size, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return false;
            data += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    // Borrowed: the caller keeps the descriptor open while this object is in use and closes it
    // afterwards.
    int fd_;
    Deadline deadline_;
};

// Whether the listener at the socket's end, connected or connecting, answers the
// question in kind before the deadline.
bool answersTheQuestion(const BoundedSocket& socket) {
    // Kept until the end, because the answer must carry this question's fresh id.
    const auto question = CameraListenerQuestion::make();
    const auto body = SorvenMessageCodec::encode(SorvenMessage(question));
    if (!body) return false;
    const auto header = TLVFramingProtocol::makeHeader(rawValue(SorvenMessageType::response),
                                                       static_cast<std::uint32_t>(body.value().size()));
    if (!socket.write(header.data(), header.size()) || !socket.write(body.value().data(), body.value().size()))
        return false;
    TLVFramingProtocol::HeaderBytes answerHeader{};
    if (!socket.read(answerHeader.data(), answerHeader.size())) return false;
    const auto parsed = TLVFramingProtocol::parseHeader(answerHeader.data());
    // An answer is a small property list; anything longer is someone else's.
    if (parsed.type != rawValue(SorvenMessageType::response) || parsed.length > 4096) return false;
    // Allocated only after the length check above, so a stranger's header cannot ask for more than
    // 4096 bytes.
    std::vector<std::uint8_t> answer(parsed.length);
    if (!socket.read(answer.data(), answer.size())) return false;
    const auto decoded = SorvenMessageCodec::decode(parsed.type, std::span<const std::uint8_t>(answer));
    // Two things can be absent here: decoding may fail, or it may succeed without yielding a
    // message.
    if (!decoded || !decoded.value()) return false;
    const auto* response = std::get_if<Response>(&*decoded.value());
    return response && CameraListenerQuestion::isAnswerTo(*response, question);
}

}  // namespace

std::filesystem::path CameraSocketPath::directory() {
    auto runtime = xdgRuntimeDir();
    if (!runtime.empty()) return runtime / "sorven";
    // The user id keeps users apart in the shared folder: effective user 1000 gets
    // /tmp/sorven-1000.
    return std::filesystem::path("/tmp") / ("sorven-" + std::to_string(::geteuid()));
}

// Only the last component of the configured path counts, so "/var/run/a.socket" becomes "a.socket"
// inside directory(). A path ending in a slash has no last component and takes the default name,
// as do "." and "..", which would name a directory instead of a file in it.
std::filesystem::path CameraSocketPath::forConfiguredPath(const std::string& configuredPath) {
    auto name = std::filesystem::path(configuredPath).filename();
    if (name.empty() || name == "." || name == "..") name = defaultFileName;
    return directory() / name;
}

std::filesystem::path CameraSocketPath::current() {
    return forConfiguredPath(Constants::conditionalConstants().UnixSocketPath);
}

std::error_code CameraSocketPath::preparePrivateDirectory(const std::filesystem::path& directory) {
    // An existing directory is no error yet; it goes through the same checks as a new one. Only
    // the last level is made, so a missing parent is reported as an error.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
    // lstat, not stat: a symbolic link planted in place of the directory
    // could lead anywhere.
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) return lastError();
    // The mask 077 covers every group and other permission bit: 0700 leaves 0 and passes, 0750
    // leaves 050 and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return make_error_code(TransportError::socketDirectoryNotPrivate);
    return {};
}

bool CameraSocketPath::isListenedOn(const std::filesystem::path& path) {
    const auto address = addressOf(path);
    if (!address) return false;
    FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe) return false;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) return true;
    // A full accept queue still means somebody listens; refused means nobody.
    return errno == EAGAIN || errno == EINPROGRESS;
}

std::error_code CameraSocketPath::identifyListener(const std::filesystem::path& path,
                                                   std::chrono::milliseconds patience) {
    const auto address = addressOf(path);
    if (!address) return {};
    // Set before connecting, so the connection, the question and the answer share one span of
    // patience instead of getting one each.
    const BoundedSocket::Deadline deadline = std::chrono::steady_clock::now() + patience;
    FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe) return {};
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // A full accept queue is somebody who listens and does not take us
        // in; refused is nobody.
        if (errno == EAGAIN) return make_error_code(TransportError::socketHeldByOther);
        // Any other failure, such as a refused connection or a missing file, leaves nobody to ask
        // and so gives no error.
        if (errno != EINPROGRESS) return {};
    }
    const BoundedSocket socket(probe.get(), deadline);
    // Both outcomes are error codes, since the path is taken either way; an empty code from this
    // function never means that one of our listeners answered.
    return answersTheQuestion(socket) ? make_error_code(TransportError::socketInUse)
                                      : make_error_code(TransportError::socketHeldByOther);
}

// The checks and the unlink are separate steps, so the listener calls this while holding its lock
// on the directory; otherwise another instance could bind the path in between.
std::error_code CameraSocketPath::removeStaleSocket(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link to a socket is not a socket here and is
    // left in place.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : lastError();
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return std::make_error_code(std::errc::file_exists);
    // Only a stale socket may go: taking a live one over would orphan the
    // instance that serves on it.
    if (isListenedOn(path)) return make_error_code(TransportError::socketInUse);
    // A file that vanished since the check is as good as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return lastError();
    return {};
}

}  // namespace sorven
