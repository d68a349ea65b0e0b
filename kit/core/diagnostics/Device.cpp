/*
 * Asks gethostname for the name and treats a failed call like an empty name.
 */
#include "kit/core/diagnostics/Device.h"

#include <limits.h>
#include <unistd.h>

namespace sorven {

std::string Device::deviceName() {
    // Zero-filled with the last byte withheld from the call, so even a cut-off name stays
    // terminated.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return displayName({});
    return displayName(name);
}

std::string Device::displayName(std::string_view hostName) {
    return hostName.empty() ? std::string("Unknown") : std::string(hostName);
}

}  // namespace sorven
