// The operators of AnyPublisher that run on an executor: receiveOn, debounce,
// timeout and throttle. Time is the executor's clock, so on a VirtualExecutor they run
// without sleeping. Included by AnyPublisher.h; not meant to be included alone.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Upstream.h"

namespace sorven {

namespace reactive_detail {

template <class T, class Self>
struct TimedState;

// Delivers on the operator's executor, the main loop included: open to the
// operators alone (AnyPublisher's members, their states), whose deliveries
// end with their subscription.
class TimedPost {
    template <class>
    friend class ::sorven::AnyPublisher;
    template <class, class>
    friend struct TimedState;

    static void post(Executor& executor, Task task) { executor.post(MainHopKey(), std::move(task)); }
};

// What the per-subscription state of each timed operator holds: its sources,
// its subscriber, the executor it runs on and its interval (none for
// receiveOn), and the lock over its own fields. `Self` is the operator's state.
template <class T, class Self>
struct TimedState : std::enable_shared_from_this<Self> {
    Upstream upstream;
    Observer<T> down;
    Executor* executor = nullptr;
    Duration interval{};
    Mutex mutex;

    // Called once the state is filled in, before the source is subscribed.
    void start() {}

    // On the executor: hands on a value still waiting, so it is not lost when
    // the source ends, and then the end; nothing once the subscriber is gone.
    void postFinish(std::optional<T> waiting) {
        TimedPost::post(*executor, [self = this->shared_from_this(), v = std::move(waiting)] {
            if (v && !self->upstream.isCancelled()) self->down.value(*v);
            if (!self->upstream.isCancelled()) self->down.finished();
        });
    }
    // The same with nothing waiting. A disengaged optional moved into the
    // task instead makes g++ 12 warn that the vector it could hold may be
    // used uninitialised, once for every type it is instantiated with.
    void postFinish() {
        TimedPost::post(*executor, [self = this->shared_from_this()] {
            if (!self->upstream.isCancelled()) self->down.finished();
        });
    }
};

// A publisher that gives each subscription a fresh `State` (a TimedState) on
// `executor` and subscribes it to `source`.
template <class State, class T>
AnyPublisher<T> timedOperator(const AnyPublisher<T>& source, Executor& executor, Duration interval = {}) {
    return AnyPublisher<T>([source, interval, executor = &executor](Observer<T> down) {
        auto state = std::make_shared<State>();
        state->down = std::move(down);
        state->executor = executor;
        state->interval = interval;
        state->start();
        return attachOperator(source, state);
    });
}

}  // namespace reactive_detail

template <class T>
AnyPublisher<T> AnyPublisher<T>::receiveOn(Executor& executor) const {
    struct State : reactive_detail::TimedState<T, State> {
        void receive(const T& v) {
            if (this->upstream.isCancelled()) return;
            reactive_detail::TimedPost::post(*this->executor, [self = this->shared_from_this(), v] {
                if (!self->upstream.isCancelled()) self->down.value(v);
            });
        }
        void finish() {
            this->upstream.release();
            this->postFinish();
        }
        void cancel() { this->upstream.cancel(); }
    };
    return reactive_detail::timedOperator<State>(*this, executor);
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::debounce(Duration interval, Executor& executor) const {
    struct State : reactive_detail::TimedState<T, State> {
        std::optional<T> pending SORVEN_GUARDED_BY(this->mutex);
        // The timer of the newest value; an older one finds itself replaced.
        std::shared_ptr<CancelFlag> timer SORVEN_GUARDED_BY(this->mutex);

        void receive(const T& v) {
            if (this->upstream.isCancelled()) return;
            auto flag = std::make_shared<CancelFlag>();
            {
                MutexLock lock(this->mutex);
                pending = v;
                if (timer) timer->cancel();
                timer = flag;
            }
            this->executor->postAfter(
                this->interval, [self = this->shared_from_this(), flag] { self->fire(flag); }, flag);
        }
        void fire(const std::shared_ptr<CancelFlag>& flag) {
            if (flag->isCancelled() || this->upstream.isCancelled()) return;
            std::optional<T> v;
            {
                MutexLock lock(this->mutex);
                if (timer != flag) return;
                timer.reset();
                v.swap(pending);
            }
            if (v) this->down.value(*v);
        }
        void finish() {
            this->upstream.release();
            this->postFinish(takePending());
        }
        void cancel() {
            this->upstream.cancel();
            takePending();
        }
        std::optional<T> takePending() {
            MutexLock lock(this->mutex);
            if (timer) timer->cancel();
            timer.reset();
            std::optional<T> v;
            v.swap(pending);
            return v;
        }
    };
    return reactive_detail::timedOperator<State>(*this, executor, interval);
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::timeout(Duration interval, Executor& executor) const {
    struct State : reactive_detail::TimedState<T, State> {
        std::shared_ptr<CancelFlag> timer SORVEN_GUARDED_BY(this->mutex);
        bool done SORVEN_GUARDED_BY(this->mutex) = false;

        // The interval runs from the subscription on.
        void start() { rearm(); }
        // Starts a fresh interval; false once the stream has ended.
        bool rearm() {
            auto flag = std::make_shared<CancelFlag>();
            {
                MutexLock lock(this->mutex);
                if (done) return false;
                if (timer) timer->cancel();
                timer = flag;
            }
            this->executor->postAfter(
                this->interval, [self = this->shared_from_this(), flag] { self->end(flag.get()); }, flag);
            return true;
        }
        void receive(const T& v) {
            if (rearm() && !this->upstream.isCancelled()) this->down.value(v);
        }
        void finish() { end(); }
        void cancel() {
            this->upstream.cancel();
            claimEnd();
        }
        // Ends the stream once, from the source finishing or from a timer that
        // no value re-armed in the meantime.
        void end(const CancelFlag* expiring = nullptr) {
            if (!claimEnd(expiring)) return;
            this->upstream.release();
            if (!this->upstream.isCancelled()) this->down.finished();
        }
        bool claimEnd(const CancelFlag* expiring = nullptr) {
            MutexLock lock(this->mutex);
            if (done || (expiring && timer.get() != expiring)) return false;
            done = true;
            if (timer) timer->cancel();
            timer.reset();
            return true;
        }
    };
    return reactive_detail::timedOperator<State>(*this, executor, interval);
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::throttle(Duration interval, Executor& executor) const {
    struct State : reactive_detail::TimedState<T, State> {
        std::optional<T> pending SORVEN_GUARDED_BY(this->mutex);
        bool intervalRunning SORVEN_GUARDED_BY(this->mutex) = false;
        bool ended SORVEN_GUARDED_BY(this->mutex) = false;
        std::shared_ptr<CancelFlag> timer = std::make_shared<CancelFlag>();

        void receive(const T& v) {
            if (this->upstream.isCancelled()) return;
            {
                MutexLock lock(this->mutex);
                if (ended) return;
                if (intervalRunning) {
                    pending = v;
                    return;
                }
                intervalRunning = true;
            }
            reactive_detail::TimedPost::post(*this->executor,
                                             [self = this->shared_from_this(), v] { self->emitAndWait(v); });
        }
        // On the executor: hands one value on and lets the interval run.
        void emitAndWait(const T& v) {
            if (this->upstream.isCancelled()) return;
            this->down.value(v);
            this->executor->postAfter(
                this->interval, [self = this->shared_from_this()] { self->intervalEnded(); }, timer);
        }
        void intervalEnded() {
            std::optional<T> v;
            {
                MutexLock lock(this->mutex);
                v.swap(pending);
                if (!v) intervalRunning = false;
            }
            if (v) emitAndWait(*v);
        }
        void finish() {
            this->upstream.release();
            std::optional<T> v;
            {
                MutexLock lock(this->mutex);
                ended = true;
                v.swap(pending);
            }
            timer->cancel();
            this->postFinish(std::move(v));
        }
        void cancel() {
            this->upstream.cancel();
            timer->cancel();
            MutexLock lock(this->mutex);
            pending.reset();
        }
    };
    return reactive_detail::timedOperator<State>(*this, executor, interval);
}

}  // namespace sorven
