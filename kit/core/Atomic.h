// A shared value whose every read and change is serialised, so several
// queues may keep counters, tables and flags in it.
#pragma once

#include <concepts>
#include <mutex>
#include <type_traits>
#include <utility>

#include "kit/platform/Mutex.h"

namespace sorven {

template <class T>
class Atomic {
public:
    explicit Atomic(T initial = T{}) : value_(std::move(initial)) {}
    Atomic(const Atomic&) = delete;
    Atomic& operator=(const Atomic&) = delete;

    T value() const {
        MutexLock lock(mutex_);
        return value_;
    }

    // `body` changes the value in place; it must not touch this Atomic again.
    template <class F>
    decltype(auto) mutate(F&& body) {
        MutexLock lock(mutex_);
        return std::forward<F>(body)(value_);
    }

    // Replaces the value.
    Atomic& operator>>(T newValue) {
        mutate([&](T& v) { v = std::move(newValue); });
        return *this;
    }

    Atomic& operator+=(const T& rhs) requires std::integral<T> {
        mutate([&](T& v) { v += rhs; });
        return *this;
    }

    // Unsigned values stop at zero instead of wrapping round: a count of
    // frames in flight must never turn into a huge number.
    Atomic& operator-=(const T& rhs) requires std::integral<T> {
        mutate([&](T& v) {
            if constexpr (std::is_unsigned_v<T>) {
                if (v > 0) v = rhs >= v ? T{0} : static_cast<T>(v - rhs);
            } else {
                v -= rhs;
            }
        });
        return *this;
    }

private:
    mutable Mutex mutex_;
    T value_ SORVEN_GUARDED_BY(mutex_);
};

// Runs `body` while holding `lock`; the lock is released if it throws.
template <class Lock, class F>
decltype(auto) withLock(Lock& lock, F&& body) {
    std::lock_guard guard(lock);
    return std::forward<F>(body)();
}

}  // namespace sorven
