/*
 * Keeps secrets in a map behind one mutex. Each of the four store operations checks the forced
 * failure before it looks at the map, so a failing call leaves the items and the caller's output
 * as they were, and they are there again once the failure is lifted.
 */
#include "kit/platform/InMemorySecretStore.h"

namespace sorven {

SecretStatus InMemorySecretStore::add(const SecretItem& item, std::string_view data) {
    MutexLock lock(mutex_);
    if (failure_) return *failure_;
    // `emplace` leaves an existing entry alone, so a duplicate add keeps the old data; replacing
    // it takes `update`.
    if (!items_.emplace(item, std::string(data)).second) return SecretStatus::duplicateItem;
    return SecretStatus::success;
}

SecretStatus InMemorySecretStore::update(const SecretItem& item, std::string_view data) {
    MutexLock lock(mutex_);
    if (failure_) return *failure_;
    auto it = items_.find(item);
    if (it == items_.end()) return SecretStatus::itemNotFound;
    it->second = std::string(data);
    return SecretStatus::success;
}

SecretStatus InMemorySecretStore::copyData(const SecretItem& item, std::string& data) {
    MutexLock lock(mutex_);
    if (failure_) return *failure_;
    auto it = items_.find(item);
    if (it == items_.end()) return SecretStatus::itemNotFound;
    data = it->second;
    return SecretStatus::success;
}

SecretStatus InMemorySecretStore::remove(const SecretItem& item) {
    MutexLock lock(mutex_);
    if (failure_) return *failure_;
    return items_.erase(item) ? SecretStatus::success : SecretStatus::itemNotFound;
}

void InMemorySecretStore::failWith(std::optional<SecretStatus> status) {
    MutexLock lock(mutex_);
    failure_ = status;
}

}  // namespace sorven
