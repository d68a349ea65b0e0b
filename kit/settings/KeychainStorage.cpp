/*
 * Serves reads from a copy taken once at construction, with the given text standing in when the
 * keychain returns nothing, and stores each later change.
 */
#include "kit/settings/KeychainStorage.h"

#include "kit/settings/Keychain.h"

namespace sorven {

KeychainStorage::KeychainStorage(std::string wrappedValue, std::string key) : key_(std::move(key)) {
    auto stored = Keychain::shared().string(std::string_view(key_));
    value_ = stored ? std::move(*stored) : std::move(wrappedValue);
}

void KeychainStorage::setWrappedValue(std::string value) {
    value_ = std::move(value);
    Keychain::shared().set(value_, std::string_view(key_));
}

}  // namespace sorven
