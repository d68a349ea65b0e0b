// What a publisher delivers to: a value callback and a completion callback.
// Either may be empty. Streams here never fail, so completion carries no error.
#pragma once

#include <functional>

namespace sorven {

// The one way a stream ends; a type rather than a bool so `send(Completion::finished)`
// reads like what it does.
enum class Completion { finished };

template <class T>
struct Observer {
    std::function<void(const T&)> onValue;
    std::function<void()> onCompletion;

    void value(const T& v) const {
        if (onValue) onValue(v);
    }
    void finished() const {
        if (onCompletion) onCompletion();
    }
};

}  // namespace sorven
