/*
 * Computes the item time from an anchor, the host time elapsed since and the rate, so nothing has
 * to tick in between. Changes of rate or position write a new anchor, and readers work from it
 * under the same mutex. The end is held twice: as given, for `end`, and in whole nanoseconds, for
 * stopping the clock.
 */
#include "kit/media/assets/PlaybackClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorven {

std::int64_t PlaybackClock::itemNanoseconds(Instant host) const {
    const std::int64_t elapsed = (host - anchorHost_).count();
    std::int64_t item = anchorItem_;
    // Normal speed stays in integers, as a double holds whole nanoseconds exactly only up to 2^53,
    // about 104 days.
    if (rate_ == 1.0)
        item += elapsed;
    else if (rate_ != 0.0)
        item += static_cast<std::int64_t>(std::llround(static_cast<double>(elapsed) * rate_));
    if (endNanoseconds_) item = std::min(item, *endNanoseconds_);
    return item;
}

MediaTime PlaybackClock::itemTime(Instant host) const {
    MutexLock lock(mutex_);
    return MediaTime::make(itemNanoseconds(host), MediaTime::nanosecondTimescale);
}

Instant PlaybackClock::hostTime(const MediaTime& time, Instant host) const {
    MutexLock lock(mutex_);
    if (rate_ == 0.0 || !time.isNumeric()) return host;
    // At rate 2 with the anchor at 10 s, an item time of 14 s lies 2 s after the anchor's host
    // time.
    const auto ahead = static_cast<double>(time.toDuration().count() - anchorItem_) / rate_;
    return anchorHost_ + Duration(static_cast<std::int64_t>(std::llround(ahead)));
}

double PlaybackClock::rate() const {
    MutexLock lock(mutex_);
    return rate_;
}

void PlaybackClock::setRate(double rate, Instant host) {
    MutexLock lock(mutex_);
    // Must come before the new rate is stored: the time run so far counts at the old one.
    anchorItem_ = itemNanoseconds(host);
    anchorHost_ = host;
    rate_ = rate;
}

void PlaybackClock::setTime(const MediaTime& time, Instant host) {
    MutexLock lock(mutex_);
    anchorItem_ = time.isNumeric() ? time.toDuration().count() : 0;
    anchorHost_ = host;
}

void PlaybackClock::setEnd(const MediaTime& end) {
    MutexLock lock(mutex_);
    end_ = end;
    endNanoseconds_.reset();
    if (!end.isNumeric()) return;
    // One tick of 1/90000 s is 11111.1 ns and becomes 11111.
    const MediaTime rounded =
        end.convertScale(MediaTime::nanosecondTimescale, MediaTime::Rounding::towardNegativeInfinity);
    if (rounded.isNumeric())
        endNanoseconds_ = rounded.value;
    else if (rounded.isPositiveInfinity())
        endNanoseconds_ = std::numeric_limits<std::int64_t>::max();
}

bool PlaybackClock::reachedEnd(Instant host) const {
    MutexLock lock(mutex_);
    return endNanoseconds_ && itemNanoseconds(host) >= *endNanoseconds_;
}

MediaTime PlaybackClock::end() const {
    MutexLock lock(mutex_);
    return end_;
}

}  // namespace sorven
