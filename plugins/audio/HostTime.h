// The host clock as the driver reads it: a time in ticks and the tick
// length. On this system a tick is a nanosecond of CLOCK_MONOTONIC; tests
// hand in a virtual clock and, to see a failure, a timebase that cannot be
// read. `now` is real-time safe (one clock read, no lock).
#pragma once

#include <cstdint>
#include <optional>

#include "kit/platform/Clock.h"

namespace sorven::audio {

// A tick is numerator / denominator nanoseconds.
struct HostTimebase {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
};

class HostTime {
public:
    // CLOCK_MONOTONIC in nanoseconds; its timebase when the system can say.
    static const HostTime& system();

    HostTime(const Clock& clock, std::optional<HostTimebase> timebase) : clock_(clock), timebase_(timebase) {}

    std::uint64_t now() const {
        const auto ns = clock_.now().time_since_epoch().count();
        return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
    }
    // Nothing when the tick length cannot be read.
    std::optional<HostTimebase> timebase() const { return timebase_; }

private:
    const Clock& clock_;
    std::optional<HostTimebase> timebase_;
};

}  // namespace sorven::audio
