// The base of the per-second statistics counters: a one-second tick on an
// executor (the main loop, or a test's virtual one) and the set of
// subscriptions the counter keeps. The tick starts when its first subscriber
// attaches and stops when the counter goes away.
#pragma once

#include <memory>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class TimerCounter {
public:
    static constexpr Duration tickInterval = std::chrono::seconds(1);

    // `executor` must outlive the counter; the main loop does.
    explicit TimerCounter(Executor& executor);
    virtual ~TimerCounter();
    TimerCounter(const TimerCounter&) = delete;
    TimerCounter& operator=(const TimerCounter&) = delete;

    // Fires every second on the executor with the executor's time.
    AnyPublisher<Instant> timer() const;
    CancellableSet& cancellables() { return cancellables_; }

private:
    struct TickSource;
    std::shared_ptr<TickSource> tickSource_;
    CancellableSet cancellables_;
};

}  // namespace sorven
