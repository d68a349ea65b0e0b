// The object the page script's shim posts to over the web channel: every
// message with the posting document's origin and whether it is the top
// document, both taken by the shim from the browser (its own isolated
// world, or the origin the browser stamps on a frame's relayed message).
//
// GUI thread only.
#pragma once

#include <QJsonValue>
#include <QObject>
#include <functional>

namespace sorven::account {

class ScriptBridge : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const QJsonValue& body, const QString& origin, bool mainFrame)>;
    explicit ScriptBridge(Receiver receiver, QObject* parent = nullptr)
        : QObject(parent), receiver_(std::move(receiver)) {}

    Q_INVOKABLE void postMessage(const QJsonValue& body, const QString& origin, bool mainFrame) {
        if (receiver_) receiver_(body, origin, mainFrame);
    }

private:
    Receiver receiver_;
};

}  // namespace sorven::account
