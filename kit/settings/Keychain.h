// The application's short secrets (the live stream's key) as generic-password
// items of the platform's secret store, one item per key, addressed by the
// application's identifier as label and the key as account. Failures are
// logged as errors and the operation returns nothing; `lookUp` and `set`
// also say why, for callers that show it. Secret values are never logged.
//
// A secret the user typed still serves the session when no keyring keeps
// it: `setForSession` holds what the store refused in this keychain's
// memory (never on disk), and reads answer it until the process ends or
// the store takes a newer value of the key.
//
// The calls are synchronous and may take as long as the store's deadline
// (a keyring asking its user for a password): never on the GUI thread. The
// application makes them on `queue()`, the keychain's own thread, in the
// order they were asked for, and takes the results back on its main loop.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/SecretStore.h"
#include "kit/platform/ThreadQueue.h"

namespace sorven {

class Keychain {
public:
    enum class Key { streamKey };
    static std::string_view rawValue(Key key);
    // Only "streamKey" names a key.
    static std::optional<Key> key(std::string_view rawValue);

    // The process's keychain, on the standard secret store.
    static Keychain& shared();
    // The thread ("co.sorven.Keychain") the application's keychain calls run
    // on, one after the other; never stopped.
    static ThreadQueue& queue();
    // Waits, at most `timeout`, until what was queued on `queue()` so far
    // has run: at the end of the process, so that the last change is kept.
    static bool finishPendingWork(Duration timeout);

    // A keychain on `store`; without one, each call uses the process's
    // standard secret store as it is at that moment.
    explicit Keychain(std::shared_ptr<SecretStore> store = nullptr);

    // Creates the item or replaces its data; why not, in words, on failure.
    std::optional<std::string> set(std::string_view value, Key key);
    std::optional<std::string> set(std::string_view value, std::string_view key);

    // Like `set`, but a value the store did not keep serves this process:
    // reads of the key answer it from memory. Why the store did not keep
    // it, in words; nothing when it did.
    std::optional<std::string> setForSession(std::string_view value, Key key);

    // The stored text; nothing when there is no item or it cannot be read.
    std::optional<std::string> string(Key key);
    std::optional<std::string> string(std::string_view key);

    // The same, telling a missing item from one that could not be read.
    struct Lookup {
        std::optional<std::string> value;
        // Why the item could not be read, in words; empty when it could be,
        // or when there is none.
        std::string failure;
    };
    Lookup lookUp(std::string_view key);

    void deleteObject(Key key);
    void deleteObject(std::string_view key);

    // The label every item carries: the application's identifier.
    static std::string itemLabel();

private:
    std::shared_ptr<SecretStore> store() const;
    static SecretItem item(std::string_view key);
    void forgetSessionValue(std::string_view key);

    std::shared_ptr<SecretStore> store_;
    mutable Mutex mutex_;
    // Values only this process keeps, by key: the newest the user gave.
    std::map<std::string, std::string, std::less<>> sessionOnly_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
