#include "kit/platform/FreedMemory.h"

#include <malloc.h>

#include "kit/platform/WorkerPool.h"

namespace sorven {

void returnFreedMemory() { ::malloc_trim(0); }

void returnFreedMemorySoon() {
    WorkerPool::shared().post([] { returnFreedMemory(); });
}

}  // namespace sorven
