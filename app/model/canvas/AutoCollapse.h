// The pending close of an open expandable control, on an executor's clock
// (the main loop in the application, a virtual clock in tests). Only the
// latest request stands: scheduling calls off the one before, so a timer
// left from an earlier exit cannot close a control the user opened again.
// Destroying it calls off what is pending, so the control's own member
// never fires into a control that is gone.
//
// Owned and called on the executor's thread.
#pragma once

#include <functional>

#include "kit/platform/Executor.h"
#include "kit/platform/Timer.h"

namespace sorven {

class AutoCollapse {
public:
    explicit AutoCollapse(Executor& executor) : executor_(executor) {}

    // Runs `collapse` after the auto-collapse delay unless called off first.
    void schedule(std::function<void()> collapse);
    void cancel() { timer_.cancel(); }

private:
    Executor& executor_;
    Timer timer_;
};

}  // namespace sorven
