// The secret store of the desktop: generic-password items in the default
// collection of the Secret Service (gnome-keyring, KWallet, ...) on the
// session bus, reached through libsecret. Calls are synchronous D-Bus round
// trips, so they belong off the main loop where that matters.
//
// Every call ends by its deadline: a keyring that waits for a prompt nobody
// can answer, or a service that never replies, gives `timedOut` instead of
// holding the caller. The call is cancelled there and then; nothing of it
// runs on afterwards. A call that finds the service gone (a keyring that
// restarted has a new name on the bus) connects again and runs once more
// within the same deadline. Without a session bus (DBUS_SESSION_BUS_ADDRESS
// unset and no $XDG_RUNTIME_DIR/bus) nothing is asked and the answer is
// `noSessionBus`: D-Bus would otherwise start a bus of its own
// ("dbus-launch"), and a keyring on it, that outlive the process.
#pragma once

#include <chrono>

#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/SecretStore.h"

namespace sorven {

class SecretServiceStore final : public SecretStore {
public:
    struct Options {
        // Long enough for a user to type the keyring's password when the
        // desktop asks for it.
        Duration callDeadline = std::chrono::seconds(30);
    };

    SecretServiceStore() : SecretServiceStore(Options{}) {}
    explicit SecretServiceStore(Options options);

    SecretStatus add(const SecretItem& item, std::string_view data) override;
    SecretStatus update(const SecretItem& item, std::string_view data) override;
    SecretStatus copyData(const SecretItem& item, std::string& data) override;
    SecretStatus remove(const SecretItem& item) override;

    // The schema name the items carry, for tools that look them up.
    static const char* schemaName();
    // Whether a session bus is known to this process, as GLib looks for one
    // before it would start one of its own.
    static bool hasSessionBus();

private:
    const Options options_;
    // Libsecret's synchronous calls share one connection; one at a time keeps
    // the look-up-then-store of `add` and `update` from interleaving.
    Mutex mutex_;
};

}  // namespace sorven
