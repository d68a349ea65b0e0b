// The synchronous operators of AnyPublisher: they transform or drop values on
// the sending thread. Included by AnyPublisher.h; not meant to be included alone.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Upstream.h"

namespace sorven {

template <class T>
template <class F>
AnyPublisher<reactive_detail::MapOutput<T, F>> AnyPublisher<T>::map(F transform) const {
    using U = reactive_detail::MapOutput<T, F>;
    return AnyPublisher<U>([source = *this, transform = std::move(transform)](Observer<U> down) {
        return source.subscribe(Observer<T>{
            [transform, onValue = std::move(down.onValue)](const T& v) {
                if (onValue) onValue(transform(v));
            },
            std::move(down.onCompletion)});
    });
}

template <class T>
template <class F>
AnyPublisher<T> AnyPublisher<T>::filter(F isIncluded) const {
    return AnyPublisher([source = *this, isIncluded = std::move(isIncluded)](Observer<T> down) {
        return source.subscribe(Observer<T>{
            [isIncluded, onValue = std::move(down.onValue)](const T& v) {
                if (onValue && isIncluded(v)) onValue(v);
            },
            std::move(down.onCompletion)});
    });
}

template <class T>
template <class F>
AnyPublisher<reactive_detail::CompactMapOutput<T, F>> AnyPublisher<T>::compactMap(F transform) const {
    using U = reactive_detail::CompactMapOutput<T, F>;
    return AnyPublisher<U>([source = *this, transform = std::move(transform)](Observer<U> down) {
        return source.subscribe(Observer<T>{
            [transform, onValue = std::move(down.onValue)](const T& v) {
                if (!onValue) return;
                if (auto u = transform(v)) onValue(*u);
            },
            std::move(down.onCompletion)});
    });
}

template <class T>
template <class F>
AnyPublisher<T> AnyPublisher<T>::removeDuplicates(F isDuplicate) const {
    struct State {
        std::mutex mutex;
        std::optional<T> last;
    };
    return AnyPublisher([source = *this, isDuplicate = std::move(isDuplicate)](Observer<T> down) {
        auto state = std::make_shared<State>();
        return source.subscribe(Observer<T>{
            [state, isDuplicate, onValue = std::move(down.onValue)](const T& v) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->last && isDuplicate(*state->last, v)) return;
                    state->last = v;
                }
                if (onValue) onValue(v);
            },
            std::move(down.onCompletion)});
    });
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::dropFirst(std::size_t count) const {
    return AnyPublisher([source = *this, count](Observer<T> down) {
        auto remaining = std::make_shared<std::atomic<std::size_t>>(count);
        return source.subscribe(Observer<T>{
            [remaining, onValue = std::move(down.onValue)](const T& v) {
                // A decrement that never goes below zero, so concurrent senders
                // drop exactly `count` values between them.
                std::size_t r = remaining->load(std::memory_order_relaxed);
                while (r > 0 && !remaining->compare_exchange_weak(r, r - 1, std::memory_order_relaxed)) {
                }
                if (r == 0 && onValue) onValue(v);
            },
            std::move(down.onCompletion)});
    });
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::first() const {
    struct State {
        reactive_detail::Upstream upstream;
        Observer<T> down;
        std::atomic<bool> done{false};
    };
    return AnyPublisher([source = *this](Observer<T> down) {
        auto state = std::make_shared<State>();
        state->down = std::move(down);
        state->upstream.attach(source.subscribe(Observer<T>{
            [state](const T& v) {
                if (state->done.exchange(true)) return;
                if (!state->upstream.isCancelled()) state->down.value(v);
                // The value's sink may have cancelled; then it hears nothing more.
                if (!state->upstream.isCancelled()) state->down.finished();
                state->upstream.release();
            },
            [state] {
                if (state->done.exchange(true)) return;
                if (!state->upstream.isCancelled()) state->down.finished();
                state->upstream.release();
            }}));
        return Cancellable([state] { state->upstream.cancel(); });
    });
}

}  // namespace sorven
