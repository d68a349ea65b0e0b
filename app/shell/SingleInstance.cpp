#include "app/shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sorven::shell {

namespace {

constexpr char kAccepted = 'k';
// Connections taken in one turn of the event loop; the rest wait for the next.
constexpr int kAcceptsPerTurn = 64;
// How long accepting rests when no descriptor is to be had at all.
constexpr std::chrono::milliseconds kRestAfterShortage{200};

bool peerIsThisUser(int fd) {
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

int openReserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

std::optional<sockaddr_un> addressOf(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return std::nullopt;
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    return address;
}

// True only when the socket at `path` is left over: nobody listens on it.
// A listener whose queue is full still counts as there.
bool isAbandoned(const QString& path) {
    const auto address = addressOf(path);
    if (!address) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    const int error = errno;
    ::close(fd);
    return result != 0 && (error == ECONNREFUSED || error == ENOENT);
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    resume_.setSingleShot(true);
    resume_.setInterval(kRestAfterShortage);
    connect(&resume_, &QTimer::timeout, this, [this] {
        if (reserve_ < 0) reserve_ = openReserve();
        if (notifier_) notifier_->setEnabled(true);
    });
}

SingleInstance::~SingleInstance() { close(); }

void SingleInstance::close() {
    for (QLocalSocket* socket : connections_) {
        disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
    connections_.clear();
    if (listener_ < 0) return;
    delete notifier_;
    notifier_ = nullptr;
    ::close(std::exchange(listener_, -1));
    if (reserve_ >= 0) ::close(std::exchange(reserve_, -1));
    // Only our own socket: another instance may have taken the name since.
    struct stat info {};
    const QByteArray native = QFile::encodeName(path_);
    if (::lstat(native.constData(), &info) == 0 && info.st_ino == pathInode_) ::unlink(native.constData());
}

std::optional<QString> SingleInstance::socketPath(QString* error) {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        if (error) *error = "no runtime directory";
        return std::nullopt;
    }
    const QString folder = runtime + "/sorven";
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        if (error) *error = folder + " is not a private folder of this user";
        return std::nullopt;
    }
    return folder + "/instance";
}

QByteArray SingleInstance::encode(const QStringList& arguments) {
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray message(4, '\0');
    qToBigEndian<qint32>(static_cast<qint32>(json.size()), message.data());
    return message + json;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray& body) {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    const QJsonArray array = document.array();
    if (array.size() > maximumArguments) return std::nullopt;
    QStringList arguments;
    for (const auto& value : array) {
        if (!value.isString()) return std::nullopt;
        arguments << value.toString();
    }
    return arguments;
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments, int timeoutMs) {
    const auto path = socketPath(&failure_);
    if (!path) return Role::alone;
    // Two attempts: a socket nobody answers on is left over from a crash.
    int error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (forward(*path, arguments, timeoutMs)) return Role::forwarded;
        if (listen(*path)) return Role::primary;
        error = errno;
        if (error != EADDRINUSE) break;
        if (isAbandoned(*path)) ::unlink(QFile::encodeName(*path).constData());
    }
    failure_ = "cannot listen on " + *path + ": " + QString::fromLocal8Bit(std::strerror(error));
    return Role::alone;
}

bool SingleInstance::forward(const QString& path, const QStringList& arguments, int timeoutMs) {
    const QByteArray message = encode(arguments);
    if (message.size() - 4 > maximumMessageBytes) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // The listener is this user's own, or it could read what we send.
    if (!peerIsThisUser(static_cast<int>(socket.socketDescriptor()))) return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == kAccepted;
}

// Leaves errno as the failing call set it (EADDRINUSE: the name is taken).
bool SingleInstance::listen(const QString& path) {
    const auto address = addressOf(path);
    if (!address) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    struct stat info {};
    if (::chmod(address->sun_path, 0600) != 0 || ::lstat(address->sun_path, &info) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::unlink(address->sun_path);
        ::close(fd);
        errno = error;
        return false;
    }
    listener_ = fd;
    path_ = path;
    pathInode_ = info.st_ino;
    reserve_ = openReserve();
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    return true;
}

void SingleInstance::acceptPending() {
    for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        switch (errno) {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                // That peer gave up; the listener is fine.
                continue;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                if (shedOne()) continue;
                pauseAccepting();
                return;
            default: pauseAccepting(); return;
        }
    }
}

// Out of descriptors: the spare one makes room to take the oldest pending
// connection and close it, so the queue moves and its peer learns at once
// instead of waiting on a listener that never answers.
bool SingleInstance::shedOne() {
    if (reserve_ < 0) return false;
    ::close(reserve_);
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const bool shed = fd >= 0;
    if (shed) ::close(fd);
    reserve_ = openReserve();
    return shed;
}

// Level-triggered: a notifier left on would spin while nothing can be taken.
void SingleInstance::pauseAccepting() {
    notifier_->setEnabled(false);
    resume_.start();
}

void SingleInstance::admit(int descriptor) {
    if (!peerIsThisUser(descriptor)) {
        ::close(descriptor);
        return;
    }
    if (static_cast<int>(connections_.size()) >= maximumConnections) drop(connections_.front());
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    // Never more than one whole message is held for a peer.
    socket->setReadBufferSize(4 + maximumMessageBytes);
    connections_.push_back(socket);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    // A peer that never finishes its message is dropped.
    QTimer::singleShot(messageDeadline, socket, [this, socket] { drop(socket); });
}

void SingleInstance::read(QLocalSocket* socket) {
    if (socket->bytesAvailable() < 4) return;
    const QByteArray head = socket->peek(4);
    const qint32 size = qFromBigEndian<qint32>(head.constData());
    if (size < 0 || size > maximumMessageBytes) {
        drop(socket);
        return;
    }
    if (socket->bytesAvailable() < 4 + size) return;
    socket->read(4);
    const auto arguments = decode(socket->read(size));
    if (!arguments) {
        drop(socket);
        return;
    }
    // One message a connection: the answer is the last thing sent on it.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->putChar(kAccepted);
    socket->disconnectFromServer();
    emit argumentsReceived(*arguments);
}

void SingleInstance::drop(QLocalSocket* socket) {
    const auto it = std::find(connections_.begin(), connections_.end(), socket);
    if (it == connections_.end()) return;
    connections_.erase(it);
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

}  // namespace sorven::shell
