/*
 * Forwards a keyed post to the executor's own virtual `post`.
 */
#include "kit/platform/Executor.h"

#include <utility>

namespace sorven {

void Executor::post(MainHopKey, Task task) { post(std::move(task)); }

}  // namespace sorven
