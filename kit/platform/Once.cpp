/*
 * Keeps the keys already used in one set and holds its lock while a block runs, so other threads
 * asking for any key wait.
 */
#include "kit/platform/Once.h"

#include <unordered_set>

#include "kit/platform/Mutex.h"

namespace sorven {

void once(const SorvenOnceToken& token, const std::function<void()>& block) {
    static RecursiveMutex mutex;
    static std::unordered_set<std::string>* keys SORVEN_PT_GUARDED_BY(mutex) = new std::unordered_set<std::string>();
    RecursiveMutexLock lock(mutex);
    if (!keys->insert("co.sorven.once." + token.text).second) return;
    block();
}

}  // namespace sorven
