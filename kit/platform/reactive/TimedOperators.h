// The operators of AnyPublisher that run on an executor: receiveOn, debounce,
// timeout and throttle. Time is the executor's clock, so on a VirtualExecutor they run
// without sleeping. Included by AnyPublisher.h; not meant to be included alone.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Upstream.h"

namespace sorven {

template <class T>
AnyPublisher<T> AnyPublisher<T>::receiveOn(Executor& executor) const {
    struct State : std::enable_shared_from_this<State> {
        reactive_detail::Upstream upstream;
        Observer<T> down;
        Executor* executor = nullptr;

        void receive(const T& v) {
            if (upstream.isCancelled()) return;
            executor->post([self = this->shared_from_this(), v] {
                if (!self->upstream.isCancelled()) self->down.value(v);
            });
        }
        void finish() {
            upstream.release();
            executor->post([self = this->shared_from_this()] {
                if (!self->upstream.isCancelled()) self->down.finished();
            });
        }
        void cancel() { upstream.cancel(); }
    };
    return AnyPublisher([source = *this, executor = &executor](Observer<T> down) {
        auto state = std::make_shared<State>();
        state->down = std::move(down);
        state->executor = executor;
        return reactive_detail::attachOperator(source, state);
    });
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::debounce(Duration interval, Executor& executor) const {
    struct State : std::enable_shared_from_this<State> {
        reactive_detail::Upstream upstream;
        Observer<T> down;
        Executor* executor = nullptr;
        Duration interval{};
        std::mutex mutex;
        std::optional<T> pending;
        // The timer of the newest value; an older one finds itself replaced.
        std::shared_ptr<CancelFlag> timer;

        void receive(const T& v) {
            if (upstream.isCancelled()) return;
            auto flag = std::make_shared<CancelFlag>();
            {
                std::lock_guard lock(mutex);
                pending = v;
                if (timer) timer->cancel();
                timer = flag;
            }
            executor->postAfter(
                interval, [self = this->shared_from_this(), flag] { self->fire(flag); }, flag);
        }
        void fire(const std::shared_ptr<CancelFlag>& flag) {
            if (flag->isCancelled() || upstream.isCancelled()) return;
            std::optional<T> v;
            {
                std::lock_guard lock(mutex);
                if (timer != flag) return;
                timer.reset();
                v.swap(pending);
            }
            if (v) down.value(*v);
        }
        // A value still waiting is not lost when the source ends.
        void finish() {
            upstream.release();
            executor->post([self = this->shared_from_this(), v = takePending()] {
                if (v && !self->upstream.isCancelled()) self->down.value(*v);
                if (!self->upstream.isCancelled()) self->down.finished();
            });
        }
        void cancel() {
            upstream.cancel();
            takePending();
        }
        std::optional<T> takePending() {
            std::lock_guard lock(mutex);
            if (timer) timer->cancel();
            timer.reset();
            std::optional<T> v;
            v.swap(pending);
            return v;
        }
    };
    return AnyPublisher([source = *this, interval, executor = &executor](Observer<T> down) {
        auto state = std::make_shared<State>();
        state->down = std::move(down);
        state->executor = executor;
        state->interval = interval;
        return reactive_detail::attachOperator(source, state);
    });
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::timeout(Duration interval, Executor& executor) const {
    struct State : std::enable_shared_from_this<State> {
        reactive_detail::Upstream upstream;
        Observer<T> down;
        Executor* executor = nullptr;
        Duration interval{};
        std::mutex mutex;
        std::shared_ptr<CancelFlag> timer;
        bool done = false;

        // Starts a fresh interval; false once the stream has ended.
        bool rearm() {
            auto flag = std::make_shared<CancelFlag>();
            {
                std::lock_guard lock(mutex);
                if (done) return false;
                if (timer) timer->cancel();
                timer = flag;
            }
            executor->postAfter(
                interval, [self = this->shared_from_this(), flag] { self->end(flag.get()); }, flag);
            return true;
        }
        void receive(const T& v) {
            if (rearm() && !upstream.isCancelled()) down.value(v);
        }
        void finish() { end(); }
        void cancel() {
            upstream.cancel();
            claimEnd();
        }
        // Ends the stream once, from the source finishing or from a timer that
        // no value re-armed in the meantime.
        void end(const CancelFlag* expiring = nullptr) {
            if (!claimEnd(expiring)) return;
            upstream.release();
            if (!upstream.isCancelled()) down.finished();
        }
        bool claimEnd(const CancelFlag* expiring = nullptr) {
            std::lock_guard lock(mutex);
            if (done || (expiring && timer.get() != expiring)) return false;
            done = true;
            if (timer) timer->cancel();
            timer.reset();
            return true;
        }
    };
    return AnyPublisher([source = *this, interval, executor = &executor](Observer<T> down) {
        auto state = std::make_shared<State>();
        state->down = std::move(down);
        state->executor = executor;
        state->interval = interval;
        state->rearm();  // the interval runs from the subscription on
        return reactive_detail::attachOperator(source, state);
    });
}

template <class T>
AnyPublisher<T> AnyPublisher<T>::throttle(Duration interval, Executor& executor) const {
    struct State : std::enable_shared_from_this<State> {
        reactive_detail::Upstream upstream;
        Observer<T> down;
        Executor* executor = nullptr;
        Duration interval{};
        std::mutex mutex;
        std::optional<T> pending;
        bool intervalRunning = false;
        bool ended = false;
        std::shared_ptr<CancelFlag> timer = std::make_shared<CancelFlag>();

        void receive(const T& v) {
            if (upstream.isCancelled()) return;
            {
                std::lock_guard lock(mutex);
                if (ended) return;
                if (intervalRunning) {
                    pending = v;
                    return;
                }
                intervalRunning = true;
            }
            executor->post([self = this->shared_from_this(), v] { self->emitAndWait(v); });
        }
        // On the executor: hands one value on and lets the interval run.
        void emitAndWait(const T& v) {
            if (upstream.isCancelled()) return;
            down.value(v);
            executor->postAfter(
                interval, [self = this->shared_from_this()] { self->intervalEnded(); }, timer);
        }
        void intervalEnded() {
            std::optional<T> v;
            {
                std::lock_guard lock(mutex);
                v.swap(pending);
                if (!v) intervalRunning = false;
            }
            if (v) emitAndWait(*v);
        }
        // A value still waiting is not lost when the source ends.
        void finish() {
            upstream.release();
            std::optional<T> v;
            {
                std::lock_guard lock(mutex);
                ended = true;
                v.swap(pending);
            }
            timer->cancel();
            executor->post([self = this->shared_from_this(), v] {
                if (v && !self->upstream.isCancelled()) self->down.value(*v);
                if (!self->upstream.isCancelled()) self->down.finished();
            });
        }
        void cancel() {
            upstream.cancel();
            timer->cancel();
            std::lock_guard lock(mutex);
            pending.reset();
        }
    };
    return AnyPublisher([source = *this, interval, executor = &executor](Observer<T> down) {
        auto state = std::make_shared<State>();
        state->down = std::move(down);
        state->executor = executor;
        state->interval = interval;
        return reactive_detail::attachOperator(source, state);
    });
}

}  // namespace sorven
