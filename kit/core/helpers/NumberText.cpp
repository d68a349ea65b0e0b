/*
 * Both functions pass their numbers through one printf-style formatter that moves to a larger
 * buffer when needed.
 */
#include "kit/core/helpers/NumberText.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace sorven {

namespace {

template <class... Args>
std::string format(const char* pattern, Args... args) {
    char small[64];
    // snprintf reports the full length even when it truncates, so cut(1e100, 2), which needs 104
    // characters, gets a second pass into a buffer of 105.
    const int needed = std::snprintf(small, sizeof small, pattern, args...);
    if (needed < 0) return {};
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::snprintf(large.data(), large.size(), pattern, args...);
    return std::string(large.data(), static_cast<std::size_t>(needed));
}

}  // namespace

std::string cut(double value, int decimals) { return format("%.*f", std::max(decimals, 0), value); }

std::string zeroPadded(std::int64_t value, int width) {
    // The sign counts toward the width: -7 at width 3 is "-07".
    return format("%0*lld", std::max(width, 0), static_cast<long long>(value));
}

}  // namespace sorven
