// The timings of one client-side video pipeline: time spent rendering,
// encoding and on the network, and how many items its queue dropped.
#pragma once

#include <cstdint>

#include "kit/core/Atomic.h"
#include "kit/core/PerformanceTimer.h"

namespace sorven {

class ClientPerformanceMetrics {
public:
    PerformanceTimer timeInRenderer{"co.sorven.metrics.timeInRenderer"};
    PerformanceTimer timeInEncoder{"co.sorven.metrics.timeInEncoder"};
    PerformanceTimer timeOnNetwork{"co.sorven.metrics.timeOnNetwork"};
    Atomic<std::uint64_t> itemsDroppedFromQueue{0};
};

}  // namespace sorven
