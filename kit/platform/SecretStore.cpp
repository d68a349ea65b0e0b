#include "kit/platform/SecretStore.h"

#include <mutex>

#include "kit/platform/PlatformLog.h"

namespace sorven {

namespace {
std::mutex gMutex;
std::shared_ptr<SecretStore> gStandard;

// What a process has before it installs a store: it keeps no secrets and
// says so, rather than failing quietly.
class NoSecretStore final : public SecretStore {
public:
    SecretStatus add(const SecretItem&, std::string_view) override { return refuse(); }
    SecretStatus update(const SecretItem&, std::string_view) override { return refuse(); }
    SecretStatus copyData(const SecretItem&, std::string&) override { return refuse(); }
    SecretStatus remove(const SecretItem&) override { return refuse(); }

private:
    static SecretStatus refuse() {
        platformLog(PlatformLogLevel::warning, "No secret store is installed in this process");
        return SecretStatus::notAvailable;
    }
};
}  // namespace

std::shared_ptr<SecretStore> SecretStore::standard() {
    std::lock_guard lock(gMutex);
    if (!gStandard) gStandard = std::make_shared<NoSecretStore>();
    return gStandard;
}

void SecretStore::setStandard(std::shared_ptr<SecretStore> store) {
    std::lock_guard lock(gMutex);
    gStandard = std::move(store);
}

}  // namespace sorven
