// The application's short secrets (the live stream's key) as generic-password
// items of the platform's secret store, one item per key, addressed by the
// application's identifier as label and the key as account. Failures never
// reach the caller: they are logged as errors and the operation returns
// nothing. Secret values are never logged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/platform/SecretStore.h"

namespace sorven {

class Keychain {
public:
    enum class Key { streamKey };
    static std::string_view rawValue(Key key);
    // Only "streamKey" names a key.
    static std::optional<Key> key(std::string_view rawValue);

    // The process's keychain, on the standard secret store.
    static Keychain& shared();

    // A keychain on `store`; without one, each call uses the process's
    // standard secret store as it is at that moment.
    explicit Keychain(std::shared_ptr<SecretStore> store = nullptr);

    // Creates the item or replaces its data.
    void set(std::string_view value, Key key);
    void set(std::string_view value, std::string_view key);

    // The stored text; nothing when there is no item or it cannot be read.
    std::optional<std::string> string(Key key);
    std::optional<std::string> string(std::string_view key);

    void deleteObject(Key key);
    void deleteObject(std::string_view key);

    // The label every item carries: the application's identifier.
    static std::string itemLabel();

private:
    std::shared_ptr<SecretStore> store() const;
    static SecretItem item(std::string_view key);

    std::shared_ptr<SecretStore> store_;
};

}  // namespace sorven
