// The pictures a playing engine has decoded ahead of its clock, handed to the
// main-loop tick: "a new picture for this item time" is the latest queued
// picture starting at or before that time, and taking it drops the older
// ones. A picture is handed out once.
//
// Thread-safe: the engine's worker fills it, the tick takes from it.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "kit/media/MediaTime.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class PlayerVideoOutput {
public:
    void push(const MediaTime& time, PixelBuffer picture);
    std::optional<PixelBuffer> copyNewPixelBuffer(const MediaTime& itemTime);
    std::size_t size() const;
    void clear();

private:
    struct Entry {
        MediaTime time;
        PixelBuffer picture;
    };
    mutable Mutex mutex_;
    std::deque<Entry> entries_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
