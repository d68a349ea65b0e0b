#include "kit/platform/FreedMemory.h"

#include <malloc.h>

#include "kit/platform/WorkerPool.h"

namespace sorven {

namespace {

// glibc's own starting values. The live path's large pictures come from
// pools that map them themselves, so few blocks pay for a mapping of their
// own; a thread arena's free end above the trim threshold is returned by
// free() itself, which malloc_trim does not do for arenas other than the
// main one.
constexpr int mappedFrom = 128 << 10;
constexpr int keptAtArenaEnd = 256 << 10;

}  // namespace

bool returnFreedMemoryAsFreed() {
    // Setting either one turns glibc's sliding thresholds off.
    return ::mallopt(M_MMAP_THRESHOLD, mappedFrom) == 1 && ::mallopt(M_TRIM_THRESHOLD, keptAtArenaEnd) == 1;
}

void returnFreedMemory() { ::malloc_trim(0); }

void returnFreedMemorySoon() {
    WorkerPool::shared().post([] { returnFreedMemory(); });
}

}  // namespace sorven
