// Counts received bytes: any thread adds what it received, and once a second
// the bytes of the second just ended and the running total are published.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/core/TimerCounter.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class ByteCounter : public TimerCounter {
public:
    explicit ByteCounter(Executor& tickExecutor);
    ~ByteCounter() override;

    // Negative amounts are ignored: the total only ever grows.
    void incrementReceivedBytes(std::int64_t bytes);

    // Bytes received in each finished second, on the tick's executor.
    AnyPublisher<std::int64_t> receivedBytesPerSecondPublisher() const;
    // The running total after each second, on the tick's executor.
    AnyPublisher<std::uint64_t> totalReceivedBytesPublisher() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace sorven
