/*
 * Wraps another resolver and passes on only loopback results, using one host check that also
 * serves command-line addresses.
 */
#include "LoopbackResolver.h"

#include <asio/ip/address.hpp>

#include "kit/link/transport/TransportError.h"

namespace sorven::tools {

bool LoopbackResolver::isLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    // The non-throwing form makes any text that is not an address, such as another host name,
    // count as not loopback.
    std::error_code error;
    auto address = asio::ip::make_address(host, error);
    return !error && address.is_loopback();
}

Cancellable LoopbackResolver::resolve(const NetworkEndpoint& service, Completion completion) {
    return inner_->resolve(
        service, [completion = std::move(completion)](std::optional<NetworkEndpoint> resolved, std::error_code error) {
            // The check is made on the resolved address, since a service may resolve to any
            // machine; failures from the inner resolver pass through unchanged.
            if (resolved) {
                auto address = resolved->address();
                if (!address || !isLoopbackHost(address->first))
                    return completion(std::nullopt, make_error_code(TransportError::unresolvedService));
            }
            completion(std::move(resolved), error);
        });
}

}  // namespace sorven::tools
