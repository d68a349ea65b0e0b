// A type-erased stream of values that never fails and may finish once: what
// subjects, published properties and operators hand out. A copy is cheap and
// shares nothing mutable; each subscription builds its own operator state.
//
// Delivery happens on the thread that sends, unless an operator moves it
// (receiveOn, debounce, throttle). Once a subscription's Cancellable is cancelled, no
// delivery starts for it any more; cancelling from inside a delivery (of this
// subscription or another) is safe. A delivery already running on another
// thread is not waited for, so a sink that captures an object destroyed on a
// different thread should hop onto that object's executor with receiveOn.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/Observer.h"

namespace sorven {

namespace reactive_detail {
template <class T, class F>
using MapOutput = std::decay_t<std::invoke_result_t<const F&, const T&>>;
template <class T, class F>
using CompactMapOutput = typename MapOutput<T, F>::value_type;
}  // namespace reactive_detail

template <class T>
class AnyPublisher {
public:
    using Output = T;
    // Subscribes an observer and returns what stops it. The function must stop
    // delivering to the observer once the returned Cancellable is cancelled.
    using SubscribeFunction = std::function<Cancellable(Observer<T>)>;

    // An empty stream (finishes at once), so members can be assigned later.
    AnyPublisher() : AnyPublisher(empty()) {}
    explicit AnyPublisher(SubscribeFunction subscribe) : subscribe_(std::move(subscribe)) {}

    Cancellable subscribe(Observer<T> observer) const { return subscribe_(std::move(observer)); }
    [[nodiscard]] Cancellable sink(std::function<void(const T&)> onValue) const {
        return subscribe(Observer<T>{std::move(onValue), nullptr});
    }
    [[nodiscard]] Cancellable sink(std::function<void(const T&)> onValue, std::function<void()> onCompletion) const {
        return subscribe(Observer<T>{std::move(onValue), std::move(onCompletion)});
    }

    AnyPublisher eraseToAnyPublisher() const { return *this; }

    // One value, then finished, delivered inside `subscribe`.
    static AnyPublisher just(T value) {
        return AnyPublisher([value = std::move(value)](Observer<T> observer) {
            observer.value(value);
            observer.finished();
            return Cancellable{};
        });
    }
    static AnyPublisher empty() {
        return AnyPublisher([](Observer<T> observer) {
            observer.finished();
            return Cancellable{};
        });
    }
    static AnyPublisher never() {
        return AnyPublisher([](Observer<T>) { return Cancellable{}; });
    }

    // Synchronous operators (Operators.h). They run on the sending thread.
    template <class F>
    AnyPublisher<reactive_detail::MapOutput<T, F>> map(F transform) const;
    template <class F>
    AnyPublisher filter(F isIncluded) const;
    // `transform` returns std::optional<U>; empty results are dropped.
    template <class F>
    AnyPublisher<reactive_detail::CompactMapOutput<T, F>> compactMap(F transform) const;
    // Drops a value equal to the one delivered before it. The predicate runs
    // under the operator's lock and must not subscribe or send.
    template <class F>
    AnyPublisher removeDuplicates(F isDuplicate) const;
    AnyPublisher removeDuplicates() const requires std::equality_comparable<T> {
        return removeDuplicates(std::equal_to<T>{});
    }
    AnyPublisher dropFirst(std::size_t count = 1) const;
    // The first value, then finished; the source is cancelled after it.
    AnyPublisher first() const;

    // Operators on an executor (TimedOperators.h). The executor must outlive
    // the subscriptions made through them.
    //
    // Every value and the completion are posted, in order, onto `executor`.
    AnyPublisher receiveOn(Executor& executor) const;
    // Emits the newest value once `interval` passed on the executor's clock
    // with no newer one, on the executor. When the source finishes, a value
    // still waiting is emitted at once, then finished.
    AnyPublisher debounce(Duration interval, Executor& executor) const;
    // Finishes (and cancels the source) when `interval` passes on the
    // executor's clock after subscribing or after the latest value without a
    // new one. Values pass through on the sending thread; the time-out's
    // completion comes from the executor.
    AnyPublisher timeout(Duration interval, Executor& executor) const;
    // At most one value per `interval`, on the executor: a value arriving
    // while no interval runs is emitted at once and starts one; of those
    // arriving during an interval only the newest is kept, emitted when it
    // ends, and starts the next. When the source finishes, a value still
    // waiting is emitted at once, then finished.
    AnyPublisher throttle(Duration interval, Executor& executor) const;

private:
    SubscribeFunction subscribe_;
};

}  // namespace sorven

#include "kit/platform/reactive/Operators.h"
#include "kit/platform/reactive/TimedOperators.h"
