// One application per user session. The first `sorven` listens on a local
// socket in a private folder of the user's runtime directory; a later one
// hands its arguments (a package or a link, or nothing: a reopen) to it and
// ends. The folder must be the user's own and closed to others, and a peer
// of another user is refused before anything it sends is read.
//
// A message is a 4-byte big-endian length and a JSON array of texts, at
// most 64 KiB; the listener answers one byte once it took the arguments.
//
// GUI thread.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <optional>

namespace sorven::shell {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr qint32 maximumMessageBytes = 64 * 1024;
    static constexpr int maximumArguments = 64;

    enum class Role {
        primary,    // this process listens; forwarded arguments arrive as signals
        forwarded,  // a running instance took the arguments; end this one
        alone,      // no private folder or socket: run without the forwarding
    };

    explicit SingleInstance(QObject* parent = nullptr);

    // "$XDG_RUNTIME_DIR/sorven/instance", the folder made 0700; nothing (and
    // `error` says why) when the folder is not the user's own or is open to others.
    static std::optional<QString> socketPath(QString* error = nullptr);

    Role start(const QStringList& arguments, int timeoutMs = 5000);
    QString failure() const { return failure_; }

    // The message for `arguments`, and its reading back (nothing when malformed).
    static QByteArray encode(const QStringList& arguments);
    static std::optional<QStringList> decode(const QByteArray& body);

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    bool forward(const QString& path, const QStringList& arguments, int timeoutMs);
    void accept();

    QLocalServer server_;
    QString failure_;
};

}  // namespace sorven::shell
