#include "kit/core/FPSCounter.h"

#include <limits>
#include <utility>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

struct FPSCounter::Core {
    // Counting and the per-second reset both go through this queue, so a frame
    // is counted either in the second that ends or in the next one.
    DispatchQueue fpsQueue{DispatchQueue::uniqueLabel("co.sorven.FPSCounter")};
    std::uint8_t stackedFrameCount = 0;
    Published<std::uint8_t> fps{0};

    void tick() {
        std::uint8_t count = 0;
        fpsQueue.sync([&] { count = std::exchange(stackedFrameCount, 0); });
        // Published outside the queue so a subscriber may count frames itself.
        fps.set(count);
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
    core_->fpsQueue.sync([core = core_.get()] {
        if (core->stackedFrameCount != std::numeric_limits<std::uint8_t>::max()) ++core->stackedFrameCount;
    });
}

std::uint8_t FPSCounter::fps() const { return core_->fps.get(); }

AnyPublisher<std::uint8_t> FPSCounter::fpsPublisher() const { return core_->fps.publisher(); }

}  // namespace sorven
