// Where work runs. A serial executor runs one task at a time in the order they
// were posted; `isCurrent` tells whether the calling thread is running it, so
// state owned by an executor can assert it is touched only there.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "kit/platform/Clock.h"
#include "kit/platform/Task.h"

namespace sorven {

// Shared flag through which a scheduled task is called off. Cancelling after
// the task started has no effect on that run.
class CancelFlag {
public:
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};

class Executor {
public:
    virtual ~Executor() = default;

    // Runs `task` soon, after everything posted before it.
    virtual void post(Task task) = 0;
    // Runs `task` once `delay` has passed on this executor's clock, unless
    // `flag` (when given) was cancelled first.
    virtual void postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag = nullptr) = 0;
    // True while the calling thread is running a task of this executor.
    virtual bool isCurrent() const = 0;
    virtual const Clock& clock() const = 0;
    // The executor's name, for diagnostics ("co.sorven.<Component>...").
    virtual std::string label() const { return {}; }
};

}  // namespace sorven
