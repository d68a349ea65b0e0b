// A secret store that lives in memory only, with the statuses of the real
// one: for unit tests of code that keeps secrets, never for the product.
#pragma once

#include <map>
#include <optional>

#include "kit/platform/Mutex.h"
#include "kit/platform/SecretStore.h"

namespace sorven {

class InMemorySecretStore final : public SecretStore {
public:
    SecretStatus add(const SecretItem& item, std::string_view data) override;
    SecretStatus update(const SecretItem& item, std::string_view data) override;
    SecretStatus copyData(const SecretItem& item, std::string& data) override;
    SecretStatus remove(const SecretItem& item) override;

    // Makes every later call fail with `status` (nothing: work again), so
    // callers' error paths can be exercised.
    void failWith(std::optional<SecretStatus> status);

private:
    Mutex mutex_;
    std::map<SecretItem, std::string> items_ SORVEN_GUARDED_BY(mutex_);
    std::optional<SecretStatus> failure_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
