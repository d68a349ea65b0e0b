// Hands the newest composed picture of a scene from the thread that made it
// to the GUI thread, where the scene keeps it as its last picture: the
// producer only swaps the picture into a one-slot box and asks for one
// delivery while none is pending, so a busy GUI thread takes the newest
// picture once instead of a queue of them.
//
// `put` from any thread; `take` on the thread the delivery runs on.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "kit/media/SampleBuffer.h"

namespace sorven::composition {

class FrameMailbox {
public:
    // True when the caller must schedule a delivery.
    bool put(SampleBuffer frame) {
        std::optional<SampleBuffer> replaced{std::move(frame)};
        {
            std::lock_guard lock(mutex_);
            slot_.swap(replaced);
        }
        return !pending_.exchange(true);
    }
    std::optional<SampleBuffer> take() {
        pending_.store(false);
        std::optional<SampleBuffer> frame;
        std::lock_guard lock(mutex_);
        frame.swap(slot_);
        return frame;
    }

private:
    std::mutex mutex_;
    std::optional<SampleBuffer> slot_;
    std::atomic<bool> pending_{false};
};

}  // namespace sorven::composition
