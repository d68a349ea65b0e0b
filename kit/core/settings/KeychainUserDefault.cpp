#include "kit/core/settings/KeychainUserDefault.h"

namespace sorven {

KeychainUserDefault::KeychainUserDefault(std::string key, Keychain& keychain)
    : key_(std::move(key)), keychain_(keychain), subject_(keychain_.string(std::string_view(key_))) {}

std::optional<std::string> KeychainUserDefault::wrappedValue() const {
    return keychain_.string(std::string_view(key_));
}

void KeychainUserDefault::setWrappedValue(const std::optional<std::string>& value) {
    std::lock_guard lock(writeMutex_);
    if (value)
        keychain_.set(*value, std::string_view(key_));
    else
        keychain_.deleteObject(std::string_view(key_));
    subject_.send(wrappedValue());
}

}  // namespace sorven
