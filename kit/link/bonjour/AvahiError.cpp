/*
 * Turns Avahi codes into std::error_code values under a category of their own, except the
 * disconnect code, which becomes a TransportError.
 */
#include "kit/link/bonjour/AvahiError.h"

#include <avahi-common/error.h>

#include <string>

#include "kit/link/transport/TransportError.h"

namespace sorven {

namespace {
class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "avahi"; }
    std::string message(int value) const override { return avahi_strerror(value); }
};
}  // namespace

const std::error_category& avahiErrorCategory() {
    // Error categories compare by address, so every code must refer to this one instance.
    static const Category category;
    return category;
}

std::error_code avahiError(int code) {
    if (code == AVAHI_ERR_DISCONNECTED) return make_error_code(TransportError::serviceDiscoveryLost);
    return {code, avahiErrorCategory()};
}

bool isAccessDenied(const std::error_code& error) {
    // The category is checked first because the same number means something else in another one.
    return error.category() == avahiErrorCategory() &&
           (error.value() == AVAHI_ERR_ACCESS_DENIED || error.value() == AVAHI_ERR_NOT_PERMITTED);
}

}  // namespace sorven
