// Records how long something takes between a start and an end mark, in
// seconds on a monotonic clock. Kept for the statistics family; nothing
// publishes the recorded times yet, so `latencyPublisher()` holds 0.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kit/core/TimerCounter.h"
#include "kit/platform/Clock.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class LatencyTimer : public TimerCounter {
public:
    // `clock` must outlive the timer.
    LatencyTimer(Executor& tickExecutor, const Clock& clock);
    ~LatencyTimer() override;

    void recordStartTime();
    // Appends the time since the last start mark; without one, does nothing.
    // The start mark stays, so several ends may follow one start.
    void recordEndTime();

    AnyPublisher<double> latencyPublisher() const;
    // The recorded latencies in seconds, oldest first.
    std::vector<double> times() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace sorven
