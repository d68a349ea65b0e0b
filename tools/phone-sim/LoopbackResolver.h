// Resolves Bonjour services like the phone would, but hands on only those
// that live on this machine: the simulator never opens a link beyond the
// loopback interface.
#pragma once

#include <memory>

#include "kit/link/transport/ServiceResolver.h"

namespace sorven::tools {

class LoopbackResolver final : public ServiceResolver {
public:
    explicit LoopbackResolver(std::shared_ptr<ServiceResolver> inner) : inner_(std::move(inner)) {}
    Cancellable resolve(const NetworkEndpoint& service, Completion completion) override;

    static bool isLoopbackHost(const std::string& host);

private:
    std::shared_ptr<ServiceResolver> inner_;
};

}  // namespace sorven::tools
