#include "kit/core/helpers/ReadableSize.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace sorven {

namespace {

struct Unit {
    const char* name;
    int decimals;  // shown at most; trailing zeros are dropped
};

// Kilobytes without decimals, megabytes with one, larger units with two.
constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

std::string trimmed(std::string number) {
    if (number.find('.') == std::string::npos) return number;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number;
}

}  // namespace

std::string readableSize(std::uint64_t byteCount) {
    if (byteCount == 0) return "Zero KB";
    if (byteCount == 1) return "1 byte";
    if (byteCount < 1000) return std::to_string(byteCount) + " bytes";
    double scale = 1000.0;
    for (std::size_t i = 0; i < units.size(); ++i, scale *= 1000.0) {
        const double value = static_cast<double>(byteCount) / scale;
        const double factor = std::pow(10.0, units[i].decimals);
        const double rounded = std::round(value * factor) / factor;
        // A value that rounds up to 1000 of a unit reads better as 1 of the next.
        if (rounded >= 1000.0 && i + 1 < units.size()) continue;
        char text[48];
        std::snprintf(text, sizeof text, "%.*f", units[i].decimals, rounded);
        return trimmed(text) + " " + units[i].name;
    }
    return {};
}

std::string readableSize(std::span<const std::uint8_t> bytes) { return readableSize(bytes.size()); }

}  // namespace sorven
