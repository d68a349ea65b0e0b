/*
 * Carries time stamps between a stream's time base and MediaTime, dealing with the special values
 * of each side before any arithmetic.
 */
#include "kit/media/assets/StreamTime.h"

#include <limits>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace sorven::ffmpeg {

MediaTime mediaTime(std::int64_t timestamp, AVRational timeBase) {
    if (timestamp == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return MediaTime::invalidTime();
    std::int64_t value = 0;
    // The numerator goes into the value, so stamp 2 in 1001/30000 becomes exactly 2002/30000; only
    // a product that overflows is rounded to nanoseconds instead.
    if (!__builtin_mul_overflow(timestamp, static_cast<std::int64_t>(timeBase.num), &value))
        return MediaTime::make(value, timeBase.den);
    return MediaTime::make(av_rescale_q(timestamp, timeBase, AVRational{1, MediaTime::nanosecondTimescale}),
                           MediaTime::nanosecondTimescale);
}

std::int64_t streamTimestamp(const MediaTime& time, AVRational timeBase, bool roundUp) {
    if (time.isPositiveInfinity()) return std::numeric_limits<std::int64_t>::max();
    if (time.isNegativeInfinity()) return std::numeric_limits<std::int64_t>::min();
    if (!time.isNumeric()) return 0;
    // 1/3 s in a base of 1/1000 gives 333 rounded down and 334 rounded up. The pass flag lets the
    // extreme 64-bit values through unscaled.
    const auto rounding = static_cast<AVRounding>((roundUp ? AV_ROUND_UP : AV_ROUND_DOWN) | AV_ROUND_PASS_MINMAX);
    return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase, rounding);
}

}  // namespace sorven::ffmpeg
