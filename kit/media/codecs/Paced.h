// A stream re-timed to at most one value per interval: values wait in a
// buffer of `capacity` (the oldest dropped when it is full); one value at a
// time is in flight, delivered on `executor` one interval after it left the
// buffer, and the next one leaves the buffer when that delivery is done.
// A value arriving while nothing is in flight leaves the buffer at once.
// So a source that runs faster loses values, and a steady source at the
// pacing rate passes every value one interval late. The executor must
// outlive the subscriptions.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Upstream.h"

namespace sorven {

template <class T>
AnyPublisher<T> paced(const AnyPublisher<T>& source, std::size_t capacity, Duration interval, Executor& executor) {
    struct State : std::enable_shared_from_this<State> {
        reactive_detail::Upstream upstream;
        Observer<T> down;
        Executor* executor = nullptr;
        Duration interval{};
        std::size_t capacity = 0;
        Mutex mutex;
        std::deque<T> waiting SORVEN_GUARDED_BY(mutex);
        bool inFlight SORVEN_GUARDED_BY(mutex) = false;
        bool finished SORVEN_GUARDED_BY(mutex) = false;

        void receive(const T& value) {
            if (upstream.isCancelled()) return;
            {
                MutexLock lock(mutex);
                if (inFlight) {
                    waiting.push_back(value);
                    if (waiting.size() > capacity) waiting.pop_front();
                    return;
                }
                inFlight = true;
            }
            send(value);
        }
        void send(T value) {
            executor->postAfter(interval, [self = this->shared_from_this(), value = std::move(value)] {
                if (self->upstream.isCancelled()) return;
                self->down.value(value);
                self->next();
            });
        }
        void next() {
            MutexLock lock(mutex);
            if (waiting.empty()) {
                inFlight = false;
                const bool end = finished;
                lock.unlock();
                if (end && !upstream.isCancelled()) down.finished();
                return;
            }
            T value = std::move(waiting.front());
            waiting.pop_front();
            lock.unlock();
            send(std::move(value));
        }
        // Values still waiting are delivered before the end.
        void finish() {
            upstream.release();
            MutexLock lock(mutex);
            finished = true;
            if (inFlight) return;
            lock.unlock();
            executor->post([self = this->shared_from_this()] {
                if (!self->upstream.isCancelled()) self->down.finished();
            });
        }
        void cancel() {
            upstream.cancel();
            MutexLock lock(mutex);
            waiting.clear();
        }
    };
    return AnyPublisher<T>([source, capacity, interval, executor = &executor](Observer<T> down) {
        auto state = std::make_shared<State>();
        state->down = std::move(down);
        state->executor = executor;
        state->interval = interval;
        state->capacity = capacity;
        return reactive_detail::attachOperator(source, state);
    });
}

}  // namespace sorven
