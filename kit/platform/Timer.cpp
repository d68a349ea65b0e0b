#include "kit/platform/Timer.h"

namespace sorven {

namespace {
// Re-arms itself after each firing; the next deadline is computed from the
// previous one so a repeating timer does not drift by its handler's run time.
struct RepeatingState : std::enable_shared_from_this<RepeatingState> {
    Executor* executor;
    Duration interval;
    std::function<void()> handler;
    std::shared_ptr<CancelFlag> flag = std::make_shared<CancelFlag>();
    Instant next;

    void arm() {
        auto now = executor->clock().now();
        auto delay = next > now ? next - now : Duration::zero();
        executor->postAfter(
            delay, [self = shared_from_this()] { self->fire(); }, flag);
    }
    void fire() {
        if (flag->isCancelled()) return;
        next += interval;
        handler();
        if (!flag->isCancelled()) arm();
    }
};
}  // namespace

Timer Timer::repeating(Executor& executor, Duration interval, std::function<void()> handler) {
    auto state = std::make_shared<RepeatingState>();
    state->executor = &executor;
    state->interval = interval;
    state->handler = std::move(handler);
    state->next = executor.clock().now() + interval;
    state->arm();
    return Timer(Cancellable([flag = state->flag] { flag->cancel(); }));
}

Timer Timer::oneShot(Executor& executor, Duration delay, std::function<void()> handler) {
    auto flag = std::make_shared<CancelFlag>();
    executor.postAfter(
        delay, [handler = std::move(handler)] { handler(); }, flag);
    return Timer(Cancellable([flag] { flag->cancel(); }));
}

}  // namespace sorven
