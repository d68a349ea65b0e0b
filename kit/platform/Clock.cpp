#include "kit/platform/Clock.h"

#include <ctime>

namespace sorven {

MonotonicTime::time_point MonotonicTime::now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return time_point{duration{static_cast<rep>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec}};
}

const HostClock& HostClock::shared() {
    static const HostClock clock;
    return clock;
}

}  // namespace sorven
