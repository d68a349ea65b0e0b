/*
 * Lets a starting process hand its arguments to a listening one, or become the listener itself.
 * start() settles the path, then tries to forward before it tries to listen, so a listener that
 * answers keeps its role. forward() blocks while it sends what encode() framed and waits for the
 * answer; accept() collects the same frame from the event loop, has decode() read it and raises
 * argumentsReceived. Both ends compare the peer's user with their own before any message bytes
 * pass.
 */
#include "app/shell/qt/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace sorven::shell {

namespace {

constexpr char kAccepted = 'k';

// The uid comes from the kernel's record of the connection, not from bytes the peer sends. A
// socket without a descriptor (-1) counts as another user.
bool peerIsThisUser(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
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
    // lstat does not follow a symbolic link, so a link in the folder's place fails S_ISDIR. Mode
    // 0700 & 077 is 0 and passes; 0750 & 077 is 050 and is refused. These checks decide whether
    // mkdir made the folder or found it.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        if (error) *error = folder + " is not a private folder of this user";
        return std::nullopt;
    }
    return folder + "/instance";
}

// For the single argument a the JSON is ["a"], 5 bytes, so the head is 0 0 0 5 and the message 9
// bytes long.
QByteArray SingleInstance::encode(const QStringList& arguments) {
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray message(4, '\0');
    qToBigEndian<qint32>(static_cast<qint32>(json.size()), message.data());
    return message + json;
}

// One element that is not a text rejects the whole list. An empty array is valid and gives an
// empty list, which differs from nothing.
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
    // Must come before listen(), which creates the socket with these options.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // Two attempts: a socket nobody answers on is left over from a crash.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (forward(*path, arguments, timeoutMs)) return Role::forwarded;
        if (server_.listen(*path)) return Role::primary;
        if (server_.serverError() != QAbstractSocket::AddressInUseError) break;
        // The address is taken although forward() failed. The socket file is removed only when
        // nobody accepts a connection on it.
        QLocalSocket probe;
        probe.connectToServer(*path);
        if (!probe.waitForConnected(timeoutMs)) QLocalServer::removeServer(*path);
    }
    failure_ = "cannot listen on " + *path + ": " + server_.errorString();
    return Role::alone;
}

bool SingleInstance::forward(const QString& path, const QStringList& arguments, int timeoutMs) {
    const QByteArray message = encode(arguments);
    if (message.size() - 4 > maximumMessageBytes) return false;
    QLocalSocket socket;
    // Each wait below has the full timeout to itself, and none needs a running event loop.
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // The listener is this user's own, or it could read what we send.
    if (!peerIsThisUser(socket)) return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == kAccepted;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < 4) return;
            QByteArray head = socket->peek(4);
            const qint32 size = qFromBigEndian<qint32>(head.constData());
            if (size < 0 || size > maximumMessageBytes) {
                socket->abort();
                return;
            }
            // readyRead may come with part of a message. The head was only peeked at, so the next
            // call finds it again: with a size of 5, nothing is consumed until 9 bytes are there.
            if (socket->bytesAvailable() < 4 + size) return;
            socket->read(4);
            const auto arguments = decode(socket->read(size));
            if (!arguments) {
                socket->abort();
                return;
            }
            // Answered before the signal, so the sender does not wait while the arguments are
            // handled.
            socket->putChar(kAccepted);
            socket->flush();
            emit argumentsReceived(*arguments);
        });
    }
}

}  // namespace sorven::shell
