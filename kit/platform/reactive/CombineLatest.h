// combineLatest: a tuple of the newest value of each input, emitted on every
// input value once all inputs have produced one. It finishes when all inputs
// have finished, or as soon as one finishes without ever producing a value
// (no tuple could follow). Emits on whichever thread the triggering input sent.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Upstream.h"

namespace sorven {

namespace reactive_detail {

// Shared by the observers on all inputs and by the returned Cancellable. The mutex covers the
// stored values and the finish bookkeeping, while the calls to the downstream observer are made
// outside it.
template <class... Ts>
class CombineLatestState {
public:
    using Output = std::tuple<Ts...>;

    explicit CombineLatestState(Observer<Output> down) : down_(std::move(down)) {}

    template <std::size_t I>
    void receive(const std::tuple_element_t<I, Output>& v) {
        std::optional<Output> out;
        {
            // The tuple is copied under the lock but delivered after it, so a sink may send to an
            // input again without deadlocking here. With two inputs, 1 from the first emits
            // nothing, 5 from the second emits (1, 5), then 2 from the first emits (2, 5).
            MutexLock lock(mutex_);
            if (done_) return;
            std::get<I>(latest_) = v;
            if (haveAll()) out.emplace(std::apply([](const auto&... o) { return Output(*o...); }, latest_));
        }
        if (out && !upstream.isCancelled()) down_.value(*out);
    }

    template <std::size_t I>
    void finish() {
        {
            MutexLock lock(mutex_);
            if (done_) return;
            ++finishedCount_;
            // An input that has produced a value can finish quietly: its last value stays in use
            // until the others finish too. One that never produced a value skips this return and
            // ends the stream.
            if (std::get<I>(latest_) && finishedCount_ < sizeof...(Ts)) return;
            // Set under the lock, so when inputs finish on several threads only one gets past the
            // check above and completes the stream.
            done_ = true;
        }
        upstream.release();
        if (!upstream.isCancelled()) down_.finished();
    }

    template <std::size_t I>
    static void attachInput(const std::shared_ptr<CombineLatestState>& self,
                            const AnyPublisher<std::tuple_element_t<I, Output>>& input) {
        using V = std::tuple_element_t<I, Output>;
        // The observers hold the state by shared_ptr. An input such as `just` delivers and
        // finishes inside subscribe, so receive and finish can run before attach does.
        self->upstream.attach(input.subscribe(
            Observer<V>{[self](const V& v) { self->template receive<I>(v); }, [self] { self->template finish<I>(); }}));
    }

    Upstream upstream;

private:
    bool haveAll() const SORVEN_REQUIRES(mutex_) {
        // Must hold before the tuple is built, because receive dereferences every optional.
        return std::apply([](const auto&... o) { return (o.has_value() && ...); }, latest_);
    }

    Observer<Output> down_;
    Mutex mutex_;
    std::tuple<std::optional<Ts>...> latest_ SORVEN_GUARDED_BY(mutex_);
    std::size_t finishedCount_ SORVEN_GUARDED_BY(mutex_) = 0;
    bool done_ SORVEN_GUARDED_BY(mutex_) = false;
};

// The comma fold subscribes the inputs from left to right.
template <class... Ts, std::size_t... I>
void attachInputs(const std::shared_ptr<CombineLatestState<Ts...>>& state,
                  const std::tuple<AnyPublisher<Ts>...>& inputs, std::index_sequence<I...>) {
    (CombineLatestState<Ts...>::template attachInput<I>(state, std::get<I>(inputs)), ...);
}

}  // namespace reactive_detail

template <class... Ts>
AnyPublisher<std::tuple<Ts...>> combineLatest(const AnyPublisher<Ts>&... inputs) {
    static_assert(sizeof...(Ts) >= 2, "combineLatest needs at least two inputs");
    using Output = std::tuple<Ts...>;
    // The inputs are copied into the closure, and each subscription makes its own state, so
    // subscribers share no latest values.
    return AnyPublisher<Output>([inputs = std::make_tuple(inputs...)](Observer<Output> down) {
        auto state = std::make_shared<reactive_detail::CombineLatestState<Ts...>>(std::move(down));
        reactive_detail::attachInputs(state, inputs, std::index_sequence_for<Ts...>{});
        return Cancellable([state] { state->upstream.cancel(); });
    });
}

}  // namespace sorven
