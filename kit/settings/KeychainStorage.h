// One keychain item mirrored in a view's state: it starts from the stored
// text (or the given fallback) and writes every change straight back.
#pragma once

#include <string>

namespace sorven {

class KeychainStorage {
public:
    // Reads the item of `key` once.
    KeychainStorage(std::string wrappedValue, std::string key);

    const std::string& wrappedValue() const { return value_; }
    // Keeps the text and stores it as the item of `key`.
    void setWrappedValue(std::string value);

    const std::string& key() const { return key_; }

private:
    std::string key_;
    std::string value_;
};

}  // namespace sorven
