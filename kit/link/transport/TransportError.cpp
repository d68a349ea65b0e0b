#include "kit/link/transport/TransportError.h"

#include <string>

namespace sorven {

namespace {
class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "sorven.transport"; }
    std::string message(int value) const override {
        switch (static_cast<TransportError>(value)) {
            case TransportError::frameTooLarge: return "Message too large";
            case TransportError::noSuitableInterface: return "No suitable network interface";
            case TransportError::unresolvedService: return "Service could not be resolved";
            case TransportError::serviceDiscoveryLost: return "Lost connection to the service discovery daemon";
        }
        return "Unknown transport error";
    }
};
}  // namespace

const std::error_category& transportErrorCategory() {
    static const Category category;
    return category;
}

}  // namespace sorven
