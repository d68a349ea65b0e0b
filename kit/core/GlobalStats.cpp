#include "kit/core/GlobalStats.h"

#include "kit/platform/MainLoop.h"

namespace sorven {

// Never destroyed: a main-loop tick or a late increment from a worker thread
// may still reach a counter while the process exits.
#define SORVEN_GLOBAL_COUNTER(Type, name, ...)        \
    Type& GlobalStats::name() {                       \
        static auto* counter = new Type(__VA_ARGS__); \
        return *counter;                              \
    }

SORVEN_GLOBAL_COUNTER(FPSCounter, captureSessionFPSCounter, MainLoop::shared())
SORVEN_GLOBAL_COUNTER(FPSCounter, pipelineFPSCounter, MainLoop::shared())
SORVEN_GLOBAL_COUNTER(FPSCounter, encoderFPSCounter, MainLoop::shared())
SORVEN_GLOBAL_COUNTER(FPSCounter, decoderFPSCounter, MainLoop::shared())
SORVEN_GLOBAL_COUNTER(FPSCounter, networkFPSCounter, MainLoop::shared())
SORVEN_GLOBAL_COUNTER(NumberCounter<std::uint64_t>, networkDiscardedFrames, 0)
SORVEN_GLOBAL_COUNTER(NumberCounter<std::uint64_t>, outOfOrderFrames, 0)
SORVEN_GLOBAL_COUNTER(ByteCounter, byteCounter, MainLoop::shared())
SORVEN_GLOBAL_COUNTER(NumberCounter<std::uint64_t>, dalDiscardedCalls, 0)

#undef SORVEN_GLOBAL_COUNTER

}  // namespace sorven
