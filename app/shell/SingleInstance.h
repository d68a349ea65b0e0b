// One application per user session. The first `sorven` listens on a local
// socket in a private folder of the user's runtime directory; a later one
// hands its arguments (a package or a link, or nothing: a reopen) to it and
// ends. The folder must be the user's own and closed to others, and a peer
// of another user is refused before anything it sends is read.
//
// A message is a 4-byte big-endian length and a JSON array of texts, at
// most 64 KiB; the listener answers one byte once it took the arguments and
// closes the connection.
//
// The listener outlives a shortage of descriptors: a failed accept never
// closes it (a closed listener would leave the next launch running as a
// second instance), a spare descriptor is kept to take and close a pending
// connection when the process has none left, and at most a few launches are
// served at once, each with a deadline for its message; a new one closes the
// one that has waited longest.
//
// GUI thread.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <list>
#include <optional>

class QLocalSocket;
class QSocketNotifier;

namespace sorven::shell {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr qint32 maximumMessageBytes = 64 * 1024;
    static constexpr int maximumArguments = 64;
    // Launches handing over at the same time; a real one sends its message
    // at once, so only idle peers ever fill this.
    static constexpr int maximumConnections = 8;
    static constexpr std::chrono::milliseconds messageDeadline{5000};

    enum class Role {
        primary,    // this process listens; forwarded arguments arrive as signals
        forwarded,  // a running instance took the arguments; end this one
        alone,      // no private folder or socket: run without the forwarding
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/sorven/instance", the folder made 0700; nothing (and
    // `error` says why) when the folder is not the user's own or is open to others.
    static std::optional<QString> socketPath(QString* error = nullptr);

    Role start(const QStringList& arguments, int timeoutMs = 5000);
    QString failure() const { return failure_; }
    // Stops listening and removes the socket, so a start from now on is the
    // primary one; the destructor does the same. For quitting, whose main
    // loop no longer takes arguments.
    void close();

    // The message for `arguments`, and its reading back (nothing when malformed).
    static QByteArray encode(const QStringList& arguments);
    static std::optional<QStringList> decode(const QByteArray& body);

    // The connections being served now (for tests).
    int connectionCount() const { return static_cast<int>(connections_.size()); }

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    bool forward(const QString& path, const QStringList& arguments, int timeoutMs);
    bool listen(const QString& path);
    void acceptPending();
    bool shedOne();
    void pauseAccepting();
    void admit(int descriptor);
    void read(QLocalSocket* socket);
    void drop(QLocalSocket* socket);

    QString failure_;
    QString path_;
    ino_t pathInode_ = 0;
    int listener_ = -1;
    int reserve_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer resume_;
    std::list<QLocalSocket*> connections_;  // oldest first
};

}  // namespace sorven::shell
