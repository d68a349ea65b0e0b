/*
 * Keeps secret strings in a SecretStore, with an in-memory map for values the store refused.
 * setForSession fills the map and lookUp consults it before the store; a successful set or a
 * delete clears the key's entry, so that it no longer hides what the store holds. The mutex guards
 * the map alone and is not held during store calls.
 */
#include "kit/settings/Keychain.h"

#include <future>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/core/helpers/Utf8.h"

namespace sorven {

namespace {
// The status, for the record, and what it means for the user, in words;
// returns the words.
std::string logStatus(SecretStatus status, const SourceLocation& where = SourceLocation::current()) {
    std::string message = "Unexpected keychain status: " + std::to_string(static_cast<int>(status));
    std::string text = secretStatusText(status);
    if (!text.empty()) message += ": " + text;
    Log::error(message, false, where);
    // A status without words still yields a non-empty text, because callers hand it on as the
    // reason for the failure.
    return text.empty() ? "the keychain answered " + std::to_string(static_cast<int>(status)) : text;
}
}  // namespace

std::string_view Keychain::rawValue(Key key) {
    switch (key) {
        case Key::streamKey: return "streamKey";
    }
    return "streamKey";
}

std::optional<Keychain::Key> Keychain::key(std::string_view rawValue) {
    if (rawValue == "streamKey") return Key::streamKey;
    return std::nullopt;
}

Keychain& Keychain::shared() {
    static auto* keychain = new Keychain();
    return *keychain;
}

ThreadQueue& Keychain::queue() {
    // Never destroyed: calls may be queued until the process ends.
    static auto* queue = new ThreadQueue("co.sorven.Keychain");
    return *queue;
}

bool Keychain::finishPendingWork(Duration timeout) {
    // The promise is shared with the posted task, which may run after a timeout has already ended
    // this call; a promise on the stack would be gone by then.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    queue().post([done] { done->set_value(); });
    return finished.wait_for(timeout) == std::future_status::ready;
}

Keychain::Keychain(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

// Decided at each call, not at construction: without a store of its own, the object asks for the
// standard one every time.
std::shared_ptr<SecretStore> Keychain::store() const { return store_ ? store_ : SecretStore::standard(); }

// The label becomes part of an item's address and is worked out anew for each access. A value
// written under the fallback is therefore looked up under another label once an identifier is
// configured.
std::string Keychain::itemLabel() {
    const auto* constants = Constants::configuredOrNull();
    if (constants && !constants->AppBundleIdentifier.empty()) return constants->AppBundleIdentifier;
    return "sorven";
}

SecretItem Keychain::item(std::string_view key) { return SecretItem{itemLabel(), std::string(key)}; }

std::optional<std::string> Keychain::set(std::string_view value, Key key) { return set(value, rawValue(key)); }
std::optional<std::string> Keychain::string(Key key) { return string(rawValue(key)); }
void Keychain::deleteObject(Key key) { deleteObject(rawValue(key)); }

std::optional<std::string> Keychain::set(std::string_view value, std::string_view key) {
    if (!utf8::isValid(value)) {
        Log::error("Could not convert string to utf8 data");
        return "the text is not UTF-8";
    }
    auto secrets = store();
    const auto address = item(key);
    // Adding first and updating only on a duplicate avoids a separate existence check, whose
    // answer could be outdated by the time of the write.
    auto status = secrets->add(address, value);
    // Also the path of a set that lost a race with another set of the key.
    if (status == SecretStatus::duplicateItem) status = secrets->update(address, value);
    if (status != SecretStatus::success) return logStatus(status);
    // The store holds the newest value now.
    forgetSessionValue(key);
    return std::nullopt;
}

std::optional<std::string> Keychain::setForSession(std::string_view value, Key key) {
    auto failure = set(value, key);
    // An empty optional means success, and set has then already dropped any older session value.
    if (!failure) return failure;
    // Text the keychain refuses outright is not kept anywhere.
    if (!utf8::isValid(value)) {
        // An older session value has to go too, or lookUp would keep returning it after this
        // attempt to replace it.
        forgetSessionValue(rawValue(key));
        return failure;
    }
    MutexLock lock(mutex_);
    sessionOnly_.insert_or_assign(std::string(rawValue(key)), std::string(value));
    // The failure is reported although the value is now readable, so the caller can tell that it
    // lives only in this object's memory.
    return failure;
}

void Keychain::forgetSessionValue(std::string_view key) {
    MutexLock lock(mutex_);
    if (auto held = sessionOnly_.find(key); held != sessionOnly_.end()) sessionOnly_.erase(held);
}

// Drops the reason, so an absent item and a failed read look the same here; lookUp tells them
// apart.
std::optional<std::string> Keychain::string(std::string_view key) { return lookUp(key).value; }

Keychain::Lookup Keychain::lookUp(std::string_view key) {
    {
        // Newer than anything the store may hold: the store refused it.
        MutexLock lock(mutex_);
        if (auto held = sessionOnly_.find(key); held != sessionOnly_.end()) return {held->second, {}};
    }
    std::string data;
    auto status = store()->copyData(item(key), data);
    // Absence is not a failure: value and reason both stay empty, and nothing is logged. Other
    // unsuccessful statuses carry a reason.
    if (status == SecretStatus::itemNotFound) return {};
    if (status != SecretStatus::success) return {std::nullopt, logStatus(status)};
    if (!utf8::isValid(data)) {
        Log::error("Could not convert keychain data to string");
        return {std::nullopt, "the stored item is not text"};
    }
    return {std::move(data), {}};
}

void Keychain::deleteObject(std::string_view key) {
    // Done before the store is asked, so the session value is gone even if the removal fails. Such
    // a failure is only logged, and an item that was not there counts as removed.
    forgetSessionValue(key);
    auto status = store()->remove(item(key));
    if (status != SecretStatus::success && status != SecretStatus::itemNotFound) logStatus(status);
}

}  // namespace sorven
