// Keeps the machine from sleeping while the application runs, which streams
// and records at any moment: a logind "idle:sleep" inhibitor lock, held for
// the life of the process. Without a system bus or logind the application
// runs on unprotected and says so once in the log.
//
// GUI thread.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QString>

namespace sorven::shell {

class LogindInhibitor {
public:
    // True when the lock is held.
    bool acquire(const QString& reason);
    bool isHeld() const { return lock_.isValid(); }

private:
    QDBusUnixFileDescriptor lock_;
};

}  // namespace sorven::shell
