#include "kit/platform/Once.h"

#include <mutex>
#include <unordered_set>

namespace sorven {

void once(const SorvenOnceToken& token, const std::function<void()>& block) {
    static std::recursive_mutex mutex;
    static std::unordered_set<std::string>* keys = new std::unordered_set<std::string>();
    std::lock_guard lock(mutex);
    if (!keys->insert("co.sorven.once." + token.text).second) return;
    block();
}

}  // namespace sorven
