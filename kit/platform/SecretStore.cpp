#include "kit/platform/SecretStore.h"

#include <string>

#include "kit/platform/Mutex.h"
#include "kit/platform/PlatformLog.h"

namespace sorven {

namespace {
Mutex gMutex;
// Never destroyed: the keychain's thread, which runs until the process ends,
// may still be asking for it while the process's statics are taken apart.
std::shared_ptr<SecretStore>& gStandard SORVEN_GUARDED_BY(gMutex) = *new std::shared_ptr<SecretStore>();

// What a process has before it installs a store: it keeps no secrets and
// says so, rather than failing quietly.
class NoSecretStore final : public SecretStore {
public:
    SecretStatus add(const SecretItem&, std::string_view) override { return refuse(); }
    SecretStatus update(const SecretItem&, std::string_view) override { return refuse(); }
    // Refuses like the others and leaves the caller's string as it was.
    SecretStatus copyData(const SecretItem&, std::string&) override { return refuse(); }
    SecretStatus remove(const SecretItem&) override { return refuse(); }

private:
    // Logs on each call, not just the first, so every refused operation leaves a warning.
    static SecretStatus refuse() {
        platformLog(PlatformLogLevel::warning, "No secret store is installed in this process");
        return SecretStatus::notAvailable;
    }
};
}  // namespace

std::string secretStatusText(SecretStatus status) {
    switch (status) {
        case SecretStatus::success:
        case SecretStatus::duplicateItem:
        case SecretStatus::itemNotFound: return {};
        case SecretStatus::notAvailable:
            return "no unlocked Secret Service keyring is available. A keyring service must run on the desktop "
                   "session's D-Bus (for example gnome-keyring, started in the session with "
                   "\"gnome-keyring-daemon --start --components=secrets\", or KWallet) and its default keyring "
                   "must exist and be unlocked; logging in to a desktop session usually does both";
        case SecretStatus::locked:
            return "the Secret Service keyring is locked. Unlock it (logging in to the desktop session does, or "
                   "the desktop's passwords and keys manager) and try again";
        case SecretStatus::failed: return "the Secret Service could not complete the request";
        case SecretStatus::timedOut:
            return "the Secret Service did not answer in time. Its keyring may be waiting for a password prompt "
                   "that cannot be seen here; unlock the keyring in the desktop session (logging in to it does) "
                   "and try again";
        case SecretStatus::noSessionBus:
            return "there is no desktop session bus (DBUS_SESSION_BUS_ADDRESS is not set), so no keyring can be "
                   "reached. Run this from a desktop session, or inside \"dbus-run-session\" with "
                   "\"gnome-keyring-daemon --start --components=secrets\" started in it";
    }
    // Reached only by a number outside the enum. With no default above, compilers can warn when a
    // new status lacks a case.
    return "the secret store gave an unknown answer";
}

std::shared_ptr<SecretStore> SecretStore::standard() {
    MutexLock lock(gMutex);
    // Made on the first request and kept, so later callers share it; the same happens again after
    // `setStandard(nullptr)`.
    if (!gStandard) gStandard = std::make_shared<NoSecretStore>();
    return gStandard;
}

void SecretStore::setStandard(std::shared_ptr<SecretStore> store) {
    MutexLock lock(gMutex);
    // If this drops the last reference, the old store is destroyed while gMutex is held. The mutex
    // is not recursive, so a store's destructor must not call `standard()` or `setStandard()`.
    gStandard = std::move(store);
}

}  // namespace sorven
