// merge: every value of every input, as it comes, on the thread that sent
// it. It finishes once all inputs have finished (at once without inputs).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Upstream.h"

namespace sorven {

template <class T>
AnyPublisher<T> merge(std::vector<AnyPublisher<T>> inputs) {
    struct State {
        reactive_detail::Upstream upstream;
        Observer<T> down;
        std::atomic<std::size_t> running{0};
    };
    return AnyPublisher<T>([inputs = std::move(inputs)](Observer<T> down) {
        auto state = std::make_shared<State>();
        state->down = std::move(down);
        // Counted before subscribing: an input may finish while the next
        // one is still being subscribed.
        state->running = inputs.size() + 1;
        auto finishOne = [state] {
            if (--state->running > 0) return;
            state->upstream.release();
            if (!state->upstream.isCancelled()) state->down.finished();
        };
        for (const auto& input : inputs)
            state->upstream.attach(input.subscribe(Observer<T>{[state](const T& v) {
                                                                   if (!state->upstream.isCancelled())
                                                                       state->down.value(v);
                                                               },
                                                               finishOne}));
        finishOne();
        return Cancellable([state] { state->upstream.cancel(); });
    });
}

}  // namespace sorven
