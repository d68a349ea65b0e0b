#include "app/model/canvas/AutoCollapse.h"

#include <chrono>

#include "app/model/canvas/CanvasControlTiming.h"

namespace sorven {

void AutoCollapse::schedule(std::function<void()> collapse) {
    const auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(canvas::autoCollapseSeconds));
    // Assigning drops the previous timer, which cancels it.
    timer_ = Timer::oneShot(executor_, delay, std::move(collapse));
}

}  // namespace sorven
