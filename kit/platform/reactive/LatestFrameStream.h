// A frame stream whose newest frame can also be read after the fact: for the
// few outputs a getter must answer for (a snapshot, the repeat of the last
// picture). Each `set` stores the frame, then sends it to the subscribers
// present, so a subscriber reading `get` sees the frame it is being given; a
// late subscriber gets nothing until the next frame. Setting none clears the
// slot and is sent too, for subscribers that drop what they showed. Exactly
// one frame is pinned. Safe from any thread.
#pragma once

#include <optional>
#include <utility>

#include "kit/platform/reactive/FrameStream.h"
#include "kit/platform/reactive/LatestFrame.h"

namespace sorven {

template <class T>
class LatestFrameStream {
public:
    LatestFrameStream() = default;
    LatestFrameStream(const LatestFrameStream&) = delete;
    LatestFrameStream& operator=(const LatestFrameStream&) = delete;

    std::optional<T> get() const { return latest_.get(); }
    void set(const std::optional<T>& frame) {
        if (frame) {
            latest_.set(*frame);
        } else {
            latest_.clear();
        }
        stream_.send(frame);
    }
    LatestFrameStream& operator=(const std::optional<T>& frame) {
        set(frame);
        return *this;
    }

    AnyPublisher<std::optional<T>> publisher() const { return stream_.publisher(); }
    std::size_t subscriberCount() const { return stream_.subscriberCount(); }

private:
    LatestFrame<T> latest_;
    FrameStream<std::optional<T>> stream_;
};

}  // namespace sorven
