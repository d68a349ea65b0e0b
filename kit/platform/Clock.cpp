#include "kit/platform/Clock.h"

#include <ctime>

namespace sorven {

MonotonicTime::time_point MonotonicTime::now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return time_point{duration{static_cast<rep>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec}};
}

const HostClock& HostClock::shared() {
    // Never destroyed: threads that outlive the statics (a plug-in's queues,
    // which live as long as the process) still read it while it exits.
    static const auto* clock = new HostClock;
    return *clock;
}

}  // namespace sorven
