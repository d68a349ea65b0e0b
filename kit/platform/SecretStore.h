// Where the application keeps short secrets (stream keys, account tokens):
// generic-password items addressed by a label and an account, with add,
// update, look-up and delete. The standard store is the desktop's Secret
// Service; tests of code that keeps secrets may swap in an in-memory store.
//
// Statuses are plain numbers so callers can report any failure the same way;
// the two a caller acts on are `duplicateItem` and `itemNotFound`.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sorven {

enum class SecretStatus : int {
    success = 0,
    duplicateItem = -25299,
    itemNotFound = -25300,
    // No secret service answers on the session bus.
    notAvailable = -25291,
    // The collection is locked and unlocking it needs the user.
    locked = -25308,
    failed = -1,
    // The secret service did not answer within the call's deadline (a
    // keyring waiting for a password prompt nobody sees, a hung service).
    timedOut = -2,
    // The process has no session bus to reach a secret service on.
    noSessionBus = -3,
};

// What a failure status means for the user and how to mend it, in words
// ("no unlocked Secret Service keyring is available: ..."); empty for
// success and for the two statuses callers act on.
std::string secretStatusText(SecretStatus status);

// The attributes that address one generic-password item.
struct SecretItem {
    std::string label;
    std::string account;
    bool operator<(const SecretItem& other) const {
        return label != other.label ? label < other.label : account < other.account;
    }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Creates the item; `duplicateItem` when it exists already.
    virtual SecretStatus add(const SecretItem& item, std::string_view data) = 0;
    // Replaces the data of an existing item; `itemNotFound` when there is none.
    virtual SecretStatus update(const SecretItem& item, std::string_view data) = 0;
    // Copies the item's data into `data`; `itemNotFound` when there is none.
    virtual SecretStatus copyData(const SecretItem& item, std::string& data) = 0;
    // Deletes the item; `itemNotFound` when there is none.
    virtual SecretStatus remove(const SecretItem& item) = 0;

    // The process's store: the one installed with `setStandard` (the
    // application installs the Secret Service store of kit/platform/secrets;
    // tests of callers use an in-memory one). Until then a store that keeps
    // nothing and answers `notAvailable`.
    static std::shared_ptr<SecretStore> standard();
    // Replaces the process's store; nullptr uninstalls it.
    static void setStandard(std::shared_ptr<SecretStore> store);
};

}  // namespace sorven
