#include "kit/link/camera/UnixSocketListener.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/bind_executor.hpp>
#include <filesystem>

#include "kit/core/DALChanges.h"
#include "kit/core/Log.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/camera/CameraListenerQuestion.h"
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/camera/PeerCredentials.h"
#include "kit/link/transport/QueueExecutor.h"
#include "kit/link/transport/RateLimitedLog.h"
#include "kit/link/transport/TransportError.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

namespace {

// Accept errors that say "not now" rather than "never": out of descriptors or
// memory, or a client that gave up while being accepted.
bool isTransient(const std::error_code& error) {
    return error == asio::error::connection_aborted || error == std::errc::too_many_files_open ||
           error == std::errc::too_many_files_open_in_system || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory || error == asio::error::try_again || error == asio::error::interrupted;
}

constexpr Duration transientRetryDelay = std::chrono::milliseconds(100);

// Text a client reported, cut to at most `limit` bytes without splitting a
// character.
std::string boundedName(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// Holds the socket directory locked while one process decides whether the
// socket there is stale and replaces it, so two instances starting at once
// cannot both take it.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::filesystem::path& directory)
        : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_) ::flock(fd_.get(), LOCK_EX);
    }

private:
    FileDescriptor fd_;
};

}  // namespace

struct UnixSocketListener::Acceptor {
    explicit Acceptor(std::string path) : path(std::move(path)), socket(WorkerPool::shared().context()) {}
    const std::string path;
    asio::local::stream_protocol::acceptor socket;
    bool finished = false;
    // The socket file as made, so only that file is removed at the end.
    dev_t device = 0;
    ino_t inode = 0;

    void removeFile() const {
        struct stat info {};
        if (inode != 0 && ::lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
            ::unlink(path.c_str());
    }
};

namespace {
RateLimitedLog& refusals() {
    static auto* log = new RateLimitedLog(HostClock::shared());
    return *log;
}
}  // namespace

std::shared_ptr<UnixSocketListener> UnixSocketListener::make(SorvenNotificationCenter& notificationCenter,
                                                             UnfinishedBodyBudget& bodyBudget) {
    return std::make_shared<UnixSocketListener>(Passkey{}, notificationCenter, bodyBudget);
}

UnixSocketListener::UnixSocketListener(Passkey, SorvenNotificationCenter& notificationCenter,
                                       UnfinishedBodyBudget& bodyBudget)
    : notificationCenter_(notificationCenter),
      bodyBudget_(bodyBudget),
      listenerQueue_(std::make_shared<DispatchQueue>("co.sorven.NetworkListener.unix")),
      sendQueue_(std::make_shared<DispatchQueue>("co.sorven.NetworkListener.unix.send")) {}

UnixSocketListener::~UnixSocketListener() {
    // The file goes now (what it was made as never changes); the socket is
    // closed on its queue. Pending accepts hold the acceptor, not the
    // listener; closing it ends them.
    if (acceptor_) acceptor_->removeFile();
    listenerQueue_->post([acceptor = acceptor_] {
        if (!acceptor || acceptor->finished) return;
        acceptor->finished = true;
        std::error_code ignored;
        acceptor->socket.close(ignored);
    });
}

void UnixSocketListener::startListening(const std::string& path) {
    listenerQueue_->sync([&] { listen(path); });
}

void UnixSocketListener::stopListening() {
    listenerQueue_->sync([&] { closeAcceptor(); });
}

void UnixSocketListener::listen(const std::string& path) {
    closeAcceptor();
    if (path.empty() || path.size() > CameraSocketPath::maximumLength) {
        failListening(path, std::make_error_code(std::errc::filename_too_long));
        return;
    }
    std::filesystem::path file(path);
    if (auto error = CameraSocketPath::preparePrivateDirectory(file.parent_path())) {
        failListening(path, error);
        return;
    }
    DirectoryLock deciding(file.parent_path());
    if (auto error = CameraSocketPath::removeStaleSocket(file)) {
        failListening(path, error);
        return;
    }

    auto acceptor = std::make_shared<Acceptor>(path);
    std::error_code error;
    asio::local::stream_protocol::endpoint endpoint(path);
    acceptor->socket.open(endpoint.protocol(), error);
    if (!error) acceptor->socket.bind(endpoint, error);
    if (!error) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) {
            acceptor->device = info.st_dev;
            acceptor->inode = info.st_ino;
        }
    }
    // Not connectable before listen(), so nobody slips in before the mode
    // is set; the private directory already keeps other users out.
    if (!error && ::chmod(path.c_str(), 0600) != 0) error = std::error_code(errno, std::generic_category());
    if (!error) acceptor->socket.listen(asio::socket_base::max_listen_connections, error);
    if (error) acceptor->removeFile();
    if (error) {
        std::error_code ignored;
        acceptor->socket.close(ignored);
        failListening(path, error);
        return;
    }
    acceptor_ = acceptor;
    state_ = ListenerState::setup();
    state_ = ListenerState::ready();
    accept(acceptor);
}

void UnixSocketListener::failListening(const std::string& path, const std::error_code& error) {
    std::string what = error.message();
    if (error == TransportError::socketDirectoryNotPrivate)
        what = "the directory " + std::filesystem::path(path).parent_path().string() +
               " must belong to this user and have mode 0700";
    else if (error == TransportError::socketInUse)
        what = "another process already accepts connections there";
    Log::error("Could not listen for camera clients at " + path + ": " + what);
    state_ = ListenerState::failed(error);
}

void UnixSocketListener::closeAcceptor() {
    auto acceptor = std::exchange(acceptor_, nullptr);
    if (!acceptor || acceptor->finished) return;
    acceptor->finished = true;
    std::error_code ignored;
    acceptor->socket.close(ignored);
    acceptor->removeFile();
    state_ = ListenerState::cancelled();
}

void UnixSocketListener::accept(const std::shared_ptr<Acceptor>& acceptor) {
    if (acceptor->finished) return;
    // The handler holds the listener queue, which its executor posts to.
    acceptor->socket.async_accept(asio::bind_executor(
        QueueExecutor(*listenerQueue_), [weak = weak_from_this(), queue = listenerQueue_, acceptor](
                                            const std::error_code& error, asio::local::stream_protocol::socket socket) {
            if (auto self = weak.lock()) self->accepted(acceptor, error, std::move(socket));
        }));
}

void UnixSocketListener::accepted(const std::shared_ptr<Acceptor>& acceptor, const std::error_code& error,
                                  asio::local::stream_protocol::socket socket) {
    if (acceptor->finished) return;
    if (error) {
        if (error == asio::error::operation_aborted) return;
        if (isTransient(error)) {
            listenerQueue_->postAfter(transientRetryDelay, [weak = weak_from_this(), acceptor] {
                if (auto self = weak.lock()) self->accept(acceptor);
            });
            return;
        }
        Log::error("NWListener failed with error: " + error.message());
        state_ = ListenerState::failed(error);
        if (acceptor_ == acceptor) closeAcceptor();
        return;
    }
    if (!PeerCredentials::isSameUser(socket.native_handle())) {
        auto peer = PeerCredentials::of(socket.native_handle());
        Log::warning("Refused a camera client of another user (uid " +
                     (peer ? std::to_string(peer->uid) : std::string("unknown")) + ")");
        std::error_code ignored;
        socket.close(ignored);
        accept(acceptor);
        return;
    }
    std::size_t clients = 0;
    {
        RecursiveMutexLock lock(tableMutex_);
        clients = table_.size();
    }
    if (clients >= maximumClients) {
        auto peer = PeerCredentials::of(socket.native_handle());
        std::string who = peer ? "process " + std::to_string(peer->pid) : std::string("a process");
        refusals().warning("camera clients", "Refused a camera client (" + who + "): " + std::to_string(clients) +
                                                 " clients are connected already");
        std::error_code ignored;
        socket.close(ignored);
        accept(acceptor);
        return;
    }
    // Room in the kernel for a whole picture: with the default buffer a 3 MB
    // picture takes a dozen rounds of waiting for the client and waking up
    // again. The system may cap it lower, which costs only speed.
    std::error_code ignored;
    socket.set_option(asio::socket_base::send_buffer_size(UnixSocketConnection::sendBufferSize), ignored);
    auto client = std::make_shared<UnixSocketConnection>(std::move(socket), bodyBudget_);
    client->setDelegate(weak_from_this());
    {
        RecursiveMutexLock lock(tableMutex_);
        table_[client->uuid()] = client;
        announce();
    }
    client->start();
    accept(acceptor);
}

void UnixSocketListener::announce() { connections_ = table_; }

void UnixSocketListener::connection(UnixSocketConnection& client, const NetworkConnectionState& state) {
    Log::debug(">>> DAL connection state changed: " + state.description());
    switch (state.kind()) {
        case NetworkConnectionState::Kind::failed:
            Log::debug("DAL connection failed with: " + state.error().message());
            remove(client);
            break;
        case NetworkConnectionState::Kind::cancelled: remove(client); break;
        default: break;
    }
}

void UnixSocketListener::remove(UnixSocketConnection& client) {
    bool removed = false;
    {
        RecursiveMutexLock lock(tableMutex_);
        removed = table_.erase(client.uuid()) > 0;
        if (removed) announce();
    }
    if (!removed) return;  // a failed client is reported cancelled too, but goes away once
    client.cancel();
    // Going away is a stop, also for a client that said stop before.
    auto name = client.processName();
    notificationCenter_.notify<DALChanges>(
        [&](DALChanges& observer) { observer.dalClientDidStop(client.uuid(), name); });
}

void UnixSocketListener::connection(UnixSocketConnection& client, const SorvenMessage& message) {
    if (auto* dal = std::get_if<DALMessage>(&message)) {
        handle(client, *dal);
    } else if (auto* stats = std::get_if<DALStatsMessage>(&message)) {
        handle(client, *stats);
    } else if (auto* question = std::get_if<Response>(&message)) {
        // Who asks wants to know that an instance of ours holds the path.
        if (CameraListenerQuestion::isQuestion(*question)) client.send(CameraListenerQuestion::answer(*question));
    }
}

void UnixSocketListener::handle(UnixSocketConnection& client, const DALMessage& message) {
    const bool start = message.command == DALMessage::Command::start;
    const bool named = !message.processName.empty();
    const std::string name = boundedName(message.processName, maximumProcessNameLength);
    bool changed = false;
    {
        RecursiveMutexLock lock(tableMutex_);
        if (!table_.count(client.uuid())) return;  // going away
        changed = client.processName() != name || client.latestCommand() != message.command;
        client.setProcessName(name);
        client.setLatestCommand(message.command);
    }
    if (named) {
        if (start) {
            notificationCenter_.notify<DALChanges>(
                [&](DALChanges& observer) { observer.dalClientDidStart(client.uuid()); });
        } else {
            auto name = client.processName();
            notificationCenter_.notify<DALChanges>(
                [&](DALChanges& observer) { observer.dalClientDidStop(client.uuid(), name); });
        }
    }
    if (changed) {
        RecursiveMutexLock lock(tableMutex_);
        announce();
    }
}

void UnixSocketListener::handle(UnixSocketConnection& client, const DALStatsMessage& message) {
    RecursiveMutexLock lock(tableMutex_);
    if (!table_.count(client.uuid())) return;
    bool changed = client.inputFPS() != message.inputFPS || client.outputFPS() != message.outputFPS;
    client.setFPS(message.inputFPS, message.outputFPS);
    if (changed) announce();
}

void UnixSocketListener::broadcastFrame(RawHEVCData frame) {
    frameQueue_.enqueue(std::move(frame));
    sendNextFrame();
}

void UnixSocketListener::sendNextFrame() {
    auto frame = frameQueue_.dequeue();
    if (!frame) return;
    sendQueue_->post([weak = weak_from_this(), frame = std::move(*frame)] {
        if (auto self = weak.lock()) self->send(frame);
    });
}

void UnixSocketListener::send(const RawHEVCData& frame) {
    std::vector<std::shared_ptr<UnixSocketConnection>> running;
    {
        RecursiveMutexLock lock(tableMutex_);
        for (const auto& [uuid, client] : table_)
            if (client->isRunning()) running.push_back(client);
    }
    // A picture nobody watches is not worth a pass over its bytes.
    if (running.empty()) return;
    const ByteBuffer body = bodies_.pack(frame);
    for (const auto& client : running) {
        // Called on the client's queue: taking the next frame is safe from
        // any thread and it is still packed and offered on the send queue,
        // so no extra hop is needed to get there.
        client->offerFrame(body, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->sendNextFrame();
        });
    }
}

}  // namespace sorven
