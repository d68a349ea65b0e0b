// When a movie or a stream counts as degraded rather than as a success: a
// live source loses a picture now and then, and a movie's last picture may
// end a frame short of its clip, but one that lost more than a small share
// of its pictures, or of its length, is not what the user asked for and is
// reported as such. Plain functions, any thread.
#pragma once

#include <algorithm>

namespace sorven::PictureLoss {

// More than this share lost is degraded.
inline constexpr double tolerableShare = 0.05;

// Whether `delivered` out of `expected` (pictures, or seconds) falls short by
// more than the tolerable share, or by more than `slack` where that is larger
// (a frame or two when lengths are compared).
inline bool isDegraded(double delivered, double expected, double slack = 0) {
    return expected > 0 && expected - delivered > std::max(expected * tolerableShare, slack);
}

}  // namespace sorven::PictureLoss
