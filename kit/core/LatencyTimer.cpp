/*
 * Turns start and end marks into a list of elapsed seconds. A mark reads the clock on the calling
 * thread, then posts the time to one queue, which is where the pending start and the list are
 * touched. Reading the list goes through that queue too.
 */
#include "kit/core/LatencyTimer.h"

#include <chrono>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/reactive/CurrentValueSubject.h"

namespace sorven {

struct LatencyTimer::Core {
    explicit Core(const Clock& c) : clock(c) {}

    double nowSeconds() const { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); }

    const Clock& clock;
    CurrentValueSubject<double> latencySubject{0.0};
    // Start and end marks come from different threads; both go through the queue.
    DispatchQueue queue{DispatchQueue::uniqueLabel("co.sorven.LatencyTimer")};
    std::optional<double> inProgressStartTime;
    std::vector<double> times;
};

LatencyTimer::LatencyTimer(Executor& tickExecutor, const Clock& clock)
    : TimerCounter(tickExecutor), core_(std::make_shared<Core>(clock)) {}

LatencyTimer::~LatencyTimer() = default;

void LatencyTimer::recordStartTime() {
    double now = core_->nowSeconds();
    // The task owns a reference to the core and carries the time by value, so it can run after the
    // timer is gone.
    core_->queue.post([core = core_, now] { core->inProgressStartTime = now; });
}

void LatencyTimer::recordEndTime() {
    double now = core_->nowSeconds();
    core_->queue.post([core = core_, now] {
        // A start at 10.0 with ends at 10.5 and 11.0 records 0.5 and 1.0.
        if (core->inProgressStartTime) core->times.push_back(now - *core->inProgressStartTime);
    });
}

AnyPublisher<double> LatencyTimer::latencyPublisher() const { return core_->latencySubject.eraseToAnyPublisher(); }

std::vector<double> LatencyTimer::times() const {
    return core_->queue.sync([&] { return core_->times; });
}

}  // namespace sorven
