// The position clock of a player engine: an item time that runs at `rate`
// from an anchor (item time at a host-clock instant), stands still at rate 0
// and stops at the item's end. Ticks on the main loop read it while the
// engine's worker moves it.
//
// Thread-safe: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/media/MediaTime.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class PlaybackClock {
public:
    // The item time at host time `host` (nanosecond timescale), never past
    // the end.
    MediaTime itemTime(Instant host) const;
    // When the item time `time` is (or was) reached at the present rate;
    // `host` itself at rate 0.
    Instant hostTime(const MediaTime& time, Instant host) const;
    double rate() const;

    // Changes the rate from `host` on, keeping the item time there.
    void setRate(double rate, Instant host);
    // Moves the item time to `time` at `host`, keeping the rate.
    void setTime(const MediaTime& time, Instant host);
    // The item's length; indefinite (unknown) at first.
    void setEnd(const MediaTime& end);
    MediaTime end() const;
    // Whether the item time stands at the end at `host`. The item time is
    // kept in nanoseconds, where a length in the movie's own timescale
    // (1/90000 s, 1/44100 s) seldom falls: comparing the two would miss an
    // end that the item time stops just short of.
    bool reachedEnd(Instant host) const;

private:
    std::int64_t itemNanoseconds(Instant host) const SORVEN_REQUIRES(mutex_);

    mutable Mutex mutex_;
    double rate_ SORVEN_GUARDED_BY(mutex_) = 0;
    Instant anchorHost_ SORVEN_GUARDED_BY(mutex_){};
    std::int64_t anchorItem_ SORVEN_GUARDED_BY(mutex_) = 0;  // nanoseconds
    MediaTime end_ = MediaTime::indefiniteTime();
    // The end in nanoseconds, rounded down so that the item time never
    // passes `end_`; the item time stops here.
    std::optional<std::int64_t> endNanoseconds_;
};

}  // namespace sorven
