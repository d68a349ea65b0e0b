/*
 * Builds the system host clock once; if the clock's resolution cannot be read, the timebase stays
 * empty and Driver::initialize fails.
 */
#include "plugins/audio/HostTime.h"

#include <time.h>

namespace sorven::audio {

const HostTime& HostTime::system() {
    static const HostTime instance = [] {
        timespec resolution{};
        std::optional<HostTimebase> timebase;
        if (::clock_getres(CLOCK_MONOTONIC, &resolution) == 0) timebase = HostTimebase{1, 1};
        return HostTime(HostClock::shared(), timebase);
    }();
    return instance;
}

}  // namespace sorven::audio
