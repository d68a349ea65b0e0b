// The number `sorven-timeline record` writes into the top-left corner of
// each picture it records: sixteen 40x40 blocks along the top, bright for a
// 1, lowest bit first. The recording, timeline and export tests read it back
// to tell which recorded picture a movie or a player shows.
#pragma once

#include "kit/media/PixelBuffer.h"

namespace sorven::test {

inline int recordedPictureStamp(const PixelBuffer& picture) {
    auto lock = picture.lock(true);
    int code = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (picture.baseAddress(0)[20 * picture.bytesPerRow(0) + bit * 40 + 20] > 128) code |= 1 << bit;
    return code;
}

}  // namespace sorven::test
