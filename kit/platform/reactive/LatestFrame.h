// The newest frame of a stream, kept for a getter that must answer after the
// fact (a window's first paint, a snapshot). It holds exactly one frame, which
// pins at most one pooled picture until the next replaces it or `clear` drops
// it; nothing is announced, since the frames themselves travel on a
// `FrameStream`. Safe from any thread; the frame is copied out under a short
// lock, so a frame type should be a cheap handle.
#pragma once

#include <optional>
#include <utility>

#include "kit/platform/Mutex.h"

namespace sorven {

template <class T>
class LatestFrame {
public:
    LatestFrame() = default;
    LatestFrame(const LatestFrame&) = delete;
    LatestFrame& operator=(const LatestFrame&) = delete;

    std::optional<T> get() const {
        MutexLock lock(mutex_);
        return frame_;
    }
    void set(T frame) {
        // The replaced frame is released outside the lock: dropping the last
        // reference to a pooled picture may return it to its pool.
        std::optional<T> replaced{std::move(frame)};
        {
            MutexLock lock(mutex_);
            frame_.swap(replaced);
        }
    }
    void clear() {
        std::optional<T> dropped;
        {
            MutexLock lock(mutex_);
            frame_.swap(dropped);
        }
    }

private:
    mutable Mutex mutex_;
    std::optional<T> frame_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
