// Counts frames per second: any thread calls `increment()` per frame, and once
// a second the count of the second just ended is published on `fpsPublisher()`
// (every second, also when it did not change). A second holds at most 255
// frames; more are not counted.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/core/TimerCounter.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class FPSCounter : public TimerCounter {
public:
    explicit FPSCounter(Executor& tickExecutor);
    ~FPSCounter() override;

    void increment();

    // The count of the last finished second (0 before the first tick).
    std::uint8_t fps() const;
    // Every published count, on the tick's executor; a new subscriber gets
    // the current count first.
    AnyPublisher<std::uint8_t> fpsPublisher() const;

private:
    struct Core;
    // Shared with the tick, which holds it weakly: a counter released on
    // another thread while a tick runs is never touched after it is gone.
    std::shared_ptr<Core> core_;
};

}  // namespace sorven
