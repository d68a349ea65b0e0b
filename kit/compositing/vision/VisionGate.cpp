#include "kit/compositing/vision/VisionGate.h"

#include <atomic>

#include "kit/media/gpu/Metal.h"

namespace sorven::vision {

namespace {

// -1: follow the rule; 0 or 1: forced.
std::atomic<int> forcedAnswer{-1};

// The GPU layer's rule: GL 4.5 core with compute shaders on a hardware
// renderer, or the user's "forceCapableGPU" setting.
bool capabilityRule() { return Metal::isAppleGPU(); }

}  // namespace

bool isVisionCapable() {
    const int forced = forcedAnswer.load(std::memory_order_relaxed);
    return forced < 0 ? capabilityRule() : forced == 1;
}

void forceVisionCapable(std::optional<bool> forced) {
    forcedAnswer.store(forced ? (*forced ? 1 : 0) : -1, std::memory_order_relaxed);
}

}  // namespace sorven::vision
