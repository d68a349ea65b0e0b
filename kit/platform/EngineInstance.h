// The instance of a process-wide component that the running engine made.
// A component's `shared()` reads it first, so code that reaches the
// component through `shared()` (tools, tests, engine internals) sees the one
// the engine owns; the engine clears it before it destroys the component.
// Without an engine `shared()` keeps making its own on first use.
#pragma once

#include <atomic>

namespace sorven {

template <class T>
class EngineInstance {
public:
    static T* get() { return instance_.load(std::memory_order_acquire); }
    static void set(T* instance) { instance_.store(instance, std::memory_order_release); }

private:
    static inline std::atomic<T*> instance_{nullptr};
};

}  // namespace sorven
