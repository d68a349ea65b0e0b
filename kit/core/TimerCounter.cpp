/*
 * Shares one repeating timer among all subscribers of a counter through a subject. Subscribing to
 * the publisher attaches to the subject and then starts the timer if it is not yet running.
 */
#include "kit/core/TimerCounter.h"

#include <mutex>

#include "kit/platform/Timer.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

struct TimerCounter::TickSource : std::enable_shared_from_this<TickSource> {
    explicit TickSource(Executor& e) : executor(e) {}
    ~TickSource() { timer.cancel(); }

    void startOnce() {
        std::call_once(started, [this] {
            // Weak, because the source owns the timer and the timer holds this callback; a strong
            // pointer would form a cycle that keeps both alive.
            std::weak_ptr<TickSource> weak = weak_from_this();
            timer = Timer::repeating(executor, tickInterval, [weak] {
                if (auto self = weak.lock()) self->ticks.send(self->executor.clock().now());
            });
        });
    }

    Executor& executor;
    PassthroughSubject<Instant> ticks;
    std::once_flag started;
    Timer timer;
};

TimerCounter::TimerCounter(Executor& executor) : tickSource_(std::make_shared<TickSource>(executor)) {}

TimerCounter::~TimerCounter() { cancellables_.cancelAll(); }

AnyPublisher<Instant> TimerCounter::timer() const {
    return AnyPublisher<Instant>([source = tickSource_](Observer<Instant> observer) {
        // Attached before the timer starts, so the first subscriber cannot miss the first tick.
        auto subscription = source->ticks.sink(std::move(observer.onValue), std::move(observer.onCompletion));
        source->startOnce();
        return subscription;
    });
}

}  // namespace sorven
