#include "kit/core/FPSCounter.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "kit/platform/reactive/Published.h"

namespace sorven {

struct FPSCounter::Core {
    // Counting and the per-second reset are each one atomic step, so a frame
    // is counted either in the second that ends or in the next one; counting
    // is one relaxed addition on the frame path, with no queue hop and no
    // lock. The cap at 255 is applied when the second is read.
    std::atomic<std::uint32_t> stackedFrameCount{0};
    Published<std::uint8_t> fps{0};

    void tick() {
        const std::uint32_t counted = stackedFrameCount.exchange(0, std::memory_order_relaxed);
        // Published after the reset so a subscriber may count frames itself.
        fps.set(static_cast<std::uint8_t>(std::min<std::uint32_t>(counted, std::numeric_limits<std::uint8_t>::max())));
    }
};

FPSCounter::FPSCounter(Executor& tickExecutor) : TimerCounter(tickExecutor), core_(std::make_shared<Core>()) {
    std::weak_ptr<Core> weak = core_;
    cancellables().insert(timer().sink([weak](const Instant&) {
        if (auto core = weak.lock()) core->tick();
    }));
}

FPSCounter::~FPSCounter() { cancellables().cancelAll(); }

void FPSCounter::increment() { core_->stackedFrameCount.fetch_add(1, std::memory_order_relaxed); }

std::uint8_t FPSCounter::fps() const { return core_->fps.get(); }

AnyPublisher<std::uint8_t> FPSCounter::fpsPublisher() const { return core_->fps.publisher(); }

}  // namespace sorven
