/*
 * Collects received byte counts and publishes them on each timer tick. Increments add to a
 * serialised counter, which the tick empties into the running total; it sends the total first,
 * then the amount since the last tick. The state lives in a shared core that the timer callback
 * holds weakly, so a tick that comes after destruction finds nothing to do.
 */
#include "kit/core/ByteCounter.h"

#include <limits>
#include <utility>

#include "kit/core/Atomic.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

struct ByteCounter::Core {
    PassthroughSubject<std::int64_t> receivedBytesPerSecondSubject;
    PassthroughSubject<std::uint64_t> totalReceivedBytesSubject;
    std::int64_t receivedBytesPerSecond = 0;  // touched only by the tick
    Atomic<std::int64_t> stackedReceivedBytes{0};
    std::uint64_t totalReceivedBytes = 0;  // touched only by the tick

    void tick() {
        // One read-and-reset: bytes added meanwhile land in the next second.
        std::int64_t received = stackedReceivedBytes.mutate([](std::int64_t& n) { return std::exchange(n, 0); });
        auto add = static_cast<std::uint64_t>(received);
        // Compares before adding, because unsigned addition would wrap. With the total 5 below the
        // maximum and 10 to add, the total stops at the maximum.
        totalReceivedBytes = totalReceivedBytes > std::numeric_limits<std::uint64_t>::max() - add
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : totalReceivedBytes + add;
        totalReceivedBytesSubject.send(totalReceivedBytes);
        receivedBytesPerSecond = received;
        receivedBytesPerSecondSubject.send(receivedBytesPerSecond);
    }
};

ByteCounter::ByteCounter(Executor& tickExecutor) : TimerCounter(tickExecutor), core_(std::make_shared<Core>()) {
    std::weak_ptr<Core> weak = core_;
    cancellables().insert(timer().sink([weak](const Instant&) {
        if (auto core = weak.lock()) core->tick();
    }));
}

ByteCounter::~ByteCounter() { cancellables().cancelAll(); }

void ByteCounter::incrementReceivedBytes(std::int64_t bytes) {
    // Keeps the counter from going negative, which the unsigned cast in tick relies on, and keeps
    // the subtraction below from overflowing.
    if (bytes <= 0) return;
    core_->stackedReceivedBytes.mutate([bytes](std::int64_t& n) {
        n = n > std::numeric_limits<std::int64_t>::max() - bytes ? std::numeric_limits<std::int64_t>::max() : n + bytes;
    });
}

AnyPublisher<std::int64_t> ByteCounter::receivedBytesPerSecondPublisher() const {
    return core_->receivedBytesPerSecondSubject.eraseToAnyPublisher();
}

AnyPublisher<std::uint64_t> ByteCounter::totalReceivedBytesPublisher() const {
    return core_->totalReceivedBytesSubject.eraseToAnyPublisher();
}

}  // namespace sorven
