// A delay as the dispatch layer states it: a whole number of seconds,
// milliseconds, microseconds or nanoseconds, or never.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/platform/Clock.h"

namespace sorven {

struct DispatchTimeInterval {
    enum class Unit { seconds, milliseconds, microseconds, nanoseconds, never };

    static constexpr DispatchTimeInterval seconds(std::int64_t n) { return {Unit::seconds, n}; }
    static constexpr DispatchTimeInterval milliseconds(std::int64_t n) { return {Unit::milliseconds, n}; }
    static constexpr DispatchTimeInterval microseconds(std::int64_t n) { return {Unit::microseconds, n}; }
    static constexpr DispatchTimeInterval nanoseconds(std::int64_t n) { return {Unit::nanoseconds, n}; }
    static constexpr DispatchTimeInterval never() { return {Unit::never, 0}; }

    friend constexpr bool operator==(const DispatchTimeInterval&, const DispatchTimeInterval&) = default;

    Unit unit = Unit::never;
    std::int64_t count = 0;
};

}  // namespace sorven
