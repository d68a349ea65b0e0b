// A stream of optional frames that keeps none of them: a new subscriber first
// gets the absent value (what a player's frame property starts as), then
// every frame sent after it subscribed. Holding no frame means an idle player
// pins no picture of the shared pools, however many players a timeline keeps.
//
// Thread-safe: frames may be sent from any thread and reach the subscribers
// on the sending thread.
#pragma once

#include <optional>

#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

class SampleBufferStream {
public:
    void send(const std::optional<SampleBuffer>& frame) { subject_.send(frame); }

    AnyPublisher<std::optional<SampleBuffer>> publisher() const {
        return AnyPublisher<std::optional<SampleBuffer>>(
            [upstream = subject_.eraseToAnyPublisher()](Observer<std::optional<SampleBuffer>> observer) {
                observer.value(std::nullopt);
                return upstream.subscribe(std::move(observer));
            });
    }

private:
    PassthroughSubject<std::optional<SampleBuffer>> subject_;
};

}  // namespace sorven
