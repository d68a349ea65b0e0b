// Finds the host and port a Bonjour service lives at. The link layer only
// knows this interface; service discovery (Avahi) provides it, so an
// outgoing link can be opened to a service by name.
#pragma once

#include <functional>
#include <optional>
#include <system_error>

#include "kit/link/transport/NetworkEndpoint.h"
#include "kit/platform/Cancellable.h"

namespace sorven {

class ServiceResolver {
public:
    // Either the resolved endpoint or the error, called once, on any thread.
    using Completion = std::function<void(std::optional<NetworkEndpoint> resolved, std::error_code error)>;

    virtual ~ServiceResolver() = default;
    // Resolves a service endpoint; cancelling the result stops the lookup
    // and its completion.
    virtual Cancellable resolve(const NetworkEndpoint& service, Completion completion) = 0;
};

}  // namespace sorven
