#include "kit/core/GlobalStats.h"

namespace sorven {

// Never destroyed: a main-loop tick or a late increment from a worker thread
// may still reach a counter while the process exits.
#define SORVEN_GLOBAL_COUNTER(Type, name, ...)        \
    Type& GlobalStats::name() {                       \
        static auto* counter = new Type(__VA_ARGS__); \
        return *counter;                              \
    }

SORVEN_GLOBAL_COUNTER(FPSCounter, captureSessionFPSCounter)
SORVEN_GLOBAL_COUNTER(FPSCounter, pipelineFPSCounter)
SORVEN_GLOBAL_COUNTER(FPSCounter, encoderFPSCounter)
SORVEN_GLOBAL_COUNTER(FPSCounter, decoderFPSCounter)
SORVEN_GLOBAL_COUNTER(FPSCounter, networkFPSCounter)
SORVEN_GLOBAL_COUNTER(NumberCounter<std::uint64_t>, networkDiscardedFrames, 0)
SORVEN_GLOBAL_COUNTER(NumberCounter<std::uint64_t>, outOfOrderFrames, 0)
SORVEN_GLOBAL_COUNTER(ByteCounter, byteCounter)
SORVEN_GLOBAL_COUNTER(NumberCounter<std::uint64_t>, dalDiscardedCalls, 0)

#undef SORVEN_GLOBAL_COUNTER

}  // namespace sorven
