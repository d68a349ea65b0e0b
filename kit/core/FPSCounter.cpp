#include "kit/core/FPSCounter.h"

#include <atomic>
#include <limits>
#include <utility>

#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

struct FPSCounter::Core {
    // Counting and the per-second reset are each one atomic step, so a frame
    // is counted either in the second that ends or in the next one; counting
    // costs no queue hop on the frame path.
    std::atomic<std::uint8_t> stackedFrameCount{0};
    Published<std::uint8_t> fps{0};

    void tick() {
        // Published after the reset so a subscriber may count frames itself.
        fps.set(stackedFrameCount.exchange(0));
    }
};

FPSCounter::FPSCounter(Executor& tickExecutor) : TimerCounter(tickExecutor), core_(std::make_shared<Core>()) {
    std::weak_ptr<Core> weak = core_;
    cancellables().insert(timer().sink([weak](const Instant&) {
        if (auto core = weak.lock()) core->tick();
    }));
}

FPSCounter::FPSCounter() : FPSCounter(MainLoop::shared()) {}

FPSCounter::~FPSCounter() { cancellables().cancelAll(); }

void FPSCounter::increment() {
    auto& count = core_->stackedFrameCount;
    auto now = count.load(std::memory_order_relaxed);
    while (now != std::numeric_limits<std::uint8_t>::max() &&
           !count.compare_exchange_weak(now, static_cast<std::uint8_t>(now + 1), std::memory_order_relaxed)) {
    }
}

std::uint8_t FPSCounter::fps() const { return core_->fps.get(); }

AnyPublisher<std::uint8_t> FPSCounter::fpsPublisher() const { return core_->fps.publisher(); }

}  // namespace sorven
