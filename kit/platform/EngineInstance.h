// The instance of one of the engine's parts that the running engine made,
// which the part's `shared()` reads: code that reaches the part that way
// (plug-in code, tools, tests) sees the one the engine owns. The engine sets
// it when it has made the part and clears it before it destroys the part.
//
// Nothing else makes a part: a read while no engine holds one (before it
// made it, after it stopped) is a fault, which debug builds stop at.
#pragma once

#include <atomic>

#include "kit/platform/Check.h"

namespace sorven {

template <class T>
class EngineInstance {
public:
    // Null while no engine holds one.
    static T* get() { return instance_.load(std::memory_order_acquire); }
    static void set(T* instance) { instance_.store(instance, std::memory_order_release); }

    // The one the running engine made.
    static T& running() {
        T* const madeByRunningEngine = get();
        SORVEN_DCHECK(madeByRunningEngine != nullptr);
        return *madeByRunningEngine;
    }

private:
    static inline std::atomic<T*> instance_{nullptr};
};

}  // namespace sorven
