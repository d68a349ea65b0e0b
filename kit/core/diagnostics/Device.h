// This computer as the user knows it.
#pragma once

#include <string>
#include <string_view>

namespace sorven {

struct Device {
    // The host's name, or "Unknown" when it has none.
    static std::string deviceName();
    // "Unknown" in place of an empty name.
    static std::string displayName(std::string_view hostName);
};

}  // namespace sorven
