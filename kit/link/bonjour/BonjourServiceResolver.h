// Resolves Bonjour service endpoints (name, type, domain) to the address and
// port they live at, through Avahi, for links opened to a service by name.
#pragma once

#include <memory>

#include "kit/link/transport/ServiceResolver.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven {

class BonjourServiceResolver final : public ServiceResolver {
public:
    BonjourServiceResolver();
    ~BonjourServiceResolver() override;

    // Completes on the resolver's queue with a service endpoint that carries
    // the IPv4 address and port found, scoped to the interface it was found on.
    Cancellable resolve(const NetworkEndpoint& service, Completion completion) override;

private:
    struct Core;
    std::shared_ptr<DispatchQueue> queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace sorven
