// A counter that publishes every increment at once, on the incrementing
// thread (no timer). Its published value starts at 0 whatever the starting
// count: the first increment publishes start + 1.
#pragma once

#include <concepts>
#include <limits>

#include "kit/core/Atomic.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

template <std::integral T>
class NumberCounter {
public:
    explicit NumberCounter(T initial = T{0}) : number_(initial) {}
    NumberCounter(const NumberCounter&) = delete;
    NumberCounter& operator=(const NumberCounter&) = delete;

    void increment() {
        // Each increment publishes the count it produced, so concurrent
        // callers never publish the same number twice. The count stops at the
        // type's maximum rather than wrapping round.
        T counted = number_.mutate([](T& n) {
            if (n != std::numeric_limits<T>::max()) ++n;
            return n;
        });
        value_.set(counted);
    }

    T value() const { return value_.get(); }
    AnyPublisher<T> valuePublisher() const { return value_.publisher(); }
    T number() const { return number_.value(); }

private:
    Published<T> value_{T{0}};
    Atomic<T> number_;
};

}  // namespace sorven
