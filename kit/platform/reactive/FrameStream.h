// A stream of pictures or messages that keeps none of them: each `send`
// reaches the subscribers present at that moment, on the sending thread, and
// the frame is let go as soon as the last of them returns. A subscriber that
// joins later starts with the next frame, not the last one. This is the carrier
// for anything that arrives once per frame; `Published` is for state, which a
// late reader must be able to see. Where a caller needs the newest frame after
// the fact, pair the stream with a `LatestFrame` slot.
//
// Sending, subscribing and cancelling are safe from any thread at once;
// callbacks run outside the stream's lock, and a sink may cancel itself or
// subscribe others while a frame is being delivered.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "kit/platform/Cancellable.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/SubjectCore.h"

namespace sorven {

template <class T>
class FrameStream {
public:
    FrameStream() : core_(std::make_shared<reactive_detail::SubjectCore<T>>(std::nullopt)) {}
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    void send(const T& frame) { core_->send(frame); }

    // Stays valid after the stream object is gone; it then delivers nothing more.
    AnyPublisher<T> publisher() const { return core_->publisher(); }
    [[nodiscard]] Cancellable sink(std::function<void(const T&)> onFrame) const {
        return core_->subscribe(Observer<T>{std::move(onFrame), nullptr});
    }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    std::shared_ptr<reactive_detail::SubjectCore<T>> core_;
};

}  // namespace sorven
