// The secret store of the desktop: generic-password items in the default
// collection of the Secret Service (gnome-keyring, KWallet, ...) on the
// session bus, reached through libsecret. Calls are synchronous D-Bus round
// trips, so they belong off the main loop where that matters.
#pragma once

#include <mutex>

#include "kit/platform/SecretStore.h"

namespace sorven {

class SecretServiceStore final : public SecretStore {
public:
    SecretStatus add(const SecretItem& item, std::string_view data) override;
    SecretStatus update(const SecretItem& item, std::string_view data) override;
    SecretStatus copyData(const SecretItem& item, std::string& data) override;
    SecretStatus remove(const SecretItem& item) override;

    // The schema name the items carry, for tools that look them up.
    static const char* schemaName();

private:
    // Libsecret's synchronous calls share one connection; one at a time keeps
    // the look-up-then-store of `add` and `update` from interleaving.
    std::mutex mutex_;
};

}  // namespace sorven
