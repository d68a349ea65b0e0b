/*
 * Asks logind over the system bus for a blocking inhibitor and keeps the file descriptor it
 * answers with, because logind holds the lock for as long as that descriptor stays open.
 */
#include "app/shell/LogindInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include "kit/core/Log.h"

namespace sorven::shell {

bool LogindInhibitor::acquire(const QString& reason) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        Log::warning("Cannot keep the system awake: no system bus", /*once=*/true);
        return false;
    }
    auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("idle:sleep") << QString("Sorven") << reason << QString("block");
    // Blocks the calling thread for up to 5000 ms; a timeout arrives as an invalid reply and ends
    // in the warning below.
    QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid()) {
        Log::warning("Cannot keep the system awake: " + reply.error().message().toStdString(), /*once=*/true);
        return false;
    }
    lock_ = reply.value();
    return lock_.isValid();
}

}  // namespace sorven::shell
