// The synchronous operators of AnyPublisher: they transform or drop values on
// the sending thread. Included by AnyPublisher.h; not meant to be included alone.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Upstream.h"

namespace sorven {

namespace reactive_detail {

// Subscribes `state` (an operator's per-subscription state with `receive`,
// `finish` and `cancel`) to `source`, and returns the subscriber's Cancellable.
template <class T, class State>
Cancellable attachOperator(const AnyPublisher<T>& source, const std::shared_ptr<State>& state) {
    // The source may deliver or finish inside `subscribe`, before `attach` is reached, as a
    // subject with a current value does. So `state` must be ready for `receive` and `finish`
    // before it is passed here.
    state->upstream.attach(
        source.subscribe(Observer<T>{[state](const T& v) { state->receive(v); }, [state] { state->finish(); }}));
    // Cancelling goes through the state rather than straight to the source, so an operator can
    // also drop what it holds, as debounce does with its pending value.
    return Cancellable([state] { state->cancel(); });
}

}  // namespace reactive_detail

template <class T>
template <class F>
AnyPublisher<reactive_detail::MapOutput<T, F>> AnyPublisher<T>::map(F transform) const {
    using U = reactive_detail::MapOutput<T, F>;
    return AnyPublisher<U>([source = *this, transform = std::move(transform)](Observer<U> down) {
        // Without a value callback `transform` is not run at all, so its side effects can't be
        // relied on.
        auto onValue = [transform, next = std::move(down.onValue)](const T& v) {
            if (next) next(transform(v));
        };
        // The completion callback is handed to the source as it is, so the end passes through with
        // no state of this operator involved.
        return source.subscribe(Observer<T>{std::move(onValue), std::move(down.onCompletion)});
    });
}

template <class T>
template <class F>
AnyPublisher<T> AnyPublisher<T>::filter(F isIncluded) const {
    return AnyPublisher([source = *this, isIncluded = std::move(isIncluded)](Observer<T> down) {
        auto onValue = [isIncluded, next = std::move(down.onValue)](const T& v) {
            if (next && isIncluded(v)) next(v);
        };
        return source.subscribe(Observer<T>{std::move(onValue), std::move(down.onCompletion)});
    });
}

template <class T>
template <class F>
AnyPublisher<reactive_detail::CompactMapOutput<T, F>> AnyPublisher<T>::compactMap(F transform) const {
    using U = reactive_detail::CompactMapOutput<T, F>;
    return AnyPublisher<U>([source = *this, transform = std::move(transform)](Observer<U> down) {
        auto onValue = [transform, next = std::move(down.onValue)](const T& v) {
            if (!next) return;
            // A result that tests false drops the value; otherwise its content is passed on.
            if (auto u = transform(v)) next(*u);
        };
        return source.subscribe(Observer<T>{std::move(onValue), std::move(down.onCompletion)});
    });
}

template <class T>
template <class F>
AnyPublisher<T> AnyPublisher<T>::removeDuplicates(F isDuplicate) const {
    struct State {
        Mutex mutex;
        std::optional<T> last SORVEN_GUARDED_BY(mutex);
    };
    return AnyPublisher([source = *this, isDuplicate = std::move(isDuplicate)](Observer<T> down) {
        // The state is made per subscription, so each subscriber is compared with its own history
        // and its first value passes.
        auto onValue = [state = std::make_shared<State>(), isDuplicate, next = std::move(down.onValue)](const T& v) {
            {
                MutexLock lock(state->mutex);
                // A duplicate returns before `last` is stored, so the comparison is with the last
                // value passed on, not the last received. If values less than 2 apart count as
                // duplicates, 1, 2, 3 gives 1, 3.
                if (state->last && isDuplicate(*state->last, v)) return;
                state->last = v;
            }
            // Called outside the lock, so a sink that sends into the same stream again doesn't
            // meet a mutex its own thread holds.
            if (next) next(v);
        };
        return source.subscribe(Observer<T>{std::move(onValue), std::move(down.onCompletion)});
    });
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::dropFirst(std::size_t count) const {
    return AnyPublisher([source = *this, count](Observer<T> down) {
        auto remaining = std::make_shared<std::atomic<std::size_t>>(count);
        auto onValue = [remaining, next = std::move(down.onValue)](const T& v) {
            // A decrement that never goes below zero, so concurrent senders
            // drop exactly `count` values between them.
            std::size_t r = remaining->load(std::memory_order_relaxed);
            // A failed exchange reloads `r`, and a successful one leaves the count from before the
            // decrement. With `count` 2, the first two values see 2 and 1 and are dropped; the
            // third sees 0 and passes.
            while (r > 0 && !remaining->compare_exchange_weak(r, r - 1, std::memory_order_relaxed)) {
            }
            if (r == 0 && next) next(v);
        };
        return source.subscribe(Observer<T>{std::move(onValue), std::move(down.onCompletion)});
    });
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::first() const {
    struct State {
        reactive_detail::Upstream upstream;
        Observer<T> down;
        std::atomic<bool> done{false};

        void receive(const T& v) {
            // Whoever flips `done` first owns the ending, so a second value, even one sent from
            // within the sink, is ignored.
            if (done.exchange(true)) return;
            if (!upstream.isCancelled()) down.value(v);
            end();
        }
        void finish() {
            // Reached with `done` unset only if the source ends without a value; the subscriber
            // then gets just the completion.
            if (!done.exchange(true)) end();
        }
        void end() {
            // Checked again: the value's sink may have cancelled.
            if (!upstream.isCancelled()) down.finished();
            upstream.release();
        }
        void cancel() { upstream.cancel(); }
    };
    return AnyPublisher([source = *this](Observer<T> down) {
        auto state = std::make_shared<State>();
        // Must be filled in before attaching, since the first value may arrive during the
        // subscribe call.
        state->down = std::move(down);
        return reactive_detail::attachOperator(source, state);
    });
}

}  // namespace sorven
