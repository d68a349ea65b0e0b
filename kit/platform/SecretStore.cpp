#include "kit/platform/SecretStore.h"

#include <mutex>

#include "kit/platform/SecretServiceStore.h"

namespace sorven {

namespace {
std::mutex gMutex;
std::shared_ptr<SecretStore> gStandard;
}  // namespace

std::shared_ptr<SecretStore> SecretStore::standard() {
    std::lock_guard lock(gMutex);
    if (!gStandard) gStandard = std::make_shared<SecretServiceStore>();
    return gStandard;
}

void SecretStore::setStandard(std::shared_ptr<SecretStore> store) {
    std::lock_guard lock(gMutex);
    gStandard = std::move(store);
}

}  // namespace sorven
