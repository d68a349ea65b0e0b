// Repeating and one-shot timers on an executor. The handler runs on that
// executor; destroying or cancelling the timer stops it.
#pragma once

#include <functional>
#include <memory>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"

namespace sorven {

class Timer {
public:
    Timer() = default;
    static Timer repeating(Executor& executor, Duration interval, std::function<void()> handler)
        SORVEN_NO_MAIN_HOP_WITHOUT_DELAY(interval);
    static Timer oneShot(Executor& executor, Duration delay, std::function<void()> handler)
        SORVEN_NO_MAIN_HOP_WITHOUT_DELAY(delay);

    void cancel() { handle_.cancel(); }
    bool isActive() const { return handle_.isActive(); }

private:
    explicit Timer(Cancellable handle) : handle_(std::move(handle)) {}
    Cancellable handle_;
};

}  // namespace sorven
