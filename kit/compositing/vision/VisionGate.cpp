#include "kit/compositing/vision/VisionGate.h"

#include <atomic>

namespace sorven::vision {

namespace {

// -1: follow the rule; 0 or 1: forced.
std::atomic<int> forcedAnswer{-1};

// The GPU layer's rule (GL 4.5 core with compute shaders on a hardware
// renderer) answers here once that layer is a dependency of this target;
// until then no machine qualifies unless forced.
bool capabilityRule() { return false; }

}  // namespace

bool isVisionCapable() {
    const int forced = forcedAnswer.load(std::memory_order_relaxed);
    return forced < 0 ? capabilityRule() : forced == 1;
}

void forceVisionCapable(std::optional<bool> forced) {
    forcedAnswer.store(forced ? (*forced ? 1 : 0) : -1, std::memory_order_relaxed);
}

}  // namespace sorven::vision
