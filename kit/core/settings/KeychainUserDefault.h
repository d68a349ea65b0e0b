// A text setting that is a secret (an account token): it reads and writes
// like a `UserDefault<std::string>` and has the same change stream, but the
// value lives in the keychain and never in the settings file. The stream is
// fed by writes through this binding; its stored value is re-read after each.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kit/core/settings/Keychain.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {

class KeychainUserDefault {
public:
    // Reads the item once, so the stream starts from what is stored.
    KeychainUserDefault(std::string key, Keychain& keychain);
    KeychainUserDefault(const KeychainUserDefault&) = delete;
    KeychainUserDefault& operator=(const KeychainUserDefault&) = delete;

    const std::string& key() const { return key_; }

    std::optional<std::string> wrappedValue() const;
    // Nothing deletes the item.
    void setWrappedValue(const std::optional<std::string>& value);

    template <class F>
    void modifyWrappedValue(F&& body) {
        std::optional<std::string> value = wrappedValue();
        std::forward<F>(body)(value);
        setWrappedValue(value);
    }

    AnyPublisher<std::optional<std::string>> projectedValue() const { return subject_.eraseToAnyPublisher(); }

private:
    const std::string key_;
    Keychain& keychain_;
    // Keeps a write and the re-read that announces it together, so the
    // stream ends on the value that was written last.
    std::recursive_mutex writeMutex_;
    CurrentValueSubject<std::optional<std::string>> subject_;
};

}  // namespace sorven
