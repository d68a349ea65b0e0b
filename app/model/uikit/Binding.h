// A two-way binding to a value its caller owns: controls read the value
// through it whenever they show it and write every edit back, so they keep
// no copy of their own and the owner sees each change as it happens.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace sorven {

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // A binding to a variable that outlives every control bound to it.
    static Binding to(T& value) {
        return {[&value] { return value; }, [&value](const T& next) { value = next; }};
    }
    // A binding that owns its value, for callers that only listen.
    static Binding stored(T initial) {
        auto value = std::make_shared<T>(std::move(initial));
        return {[value] { return *value; }, [value](const T& next) { *value = next; }};
    }
};

}  // namespace sorven
