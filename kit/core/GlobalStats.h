// The process-wide statistics counters the debug window shows. Each is made
// on first use and lives for the rest of the process; the per-second ones
// tick on the main loop.
#pragma once

#include <cstdint>

#include "kit/core/ByteCounter.h"
#include "kit/core/FPSCounter.h"
#include "kit/core/NumberCounter.h"

namespace sorven {

class GlobalStats {
public:
    GlobalStats() = delete;

    static FPSCounter& captureSessionFPSCounter();
    static FPSCounter& pipelineFPSCounter();
    static FPSCounter& encoderFPSCounter();
    static FPSCounter& decoderFPSCounter();
    static FPSCounter& networkFPSCounter();
    static NumberCounter<std::uint64_t>& networkDiscardedFrames();
    static NumberCounter<std::uint64_t>& outOfOrderFrames();
    static ByteCounter& byteCounter();
    static NumberCounter<std::uint64_t>& dalDiscardedCalls();
};

}  // namespace sorven
