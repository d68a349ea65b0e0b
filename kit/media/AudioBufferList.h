// A sample buffer's audio seen as buffers: one buffer holding every channel
// of interleaved (or compressed) audio, or one buffer per channel of
// non-interleaved audio. The buffers are views of the sample buffer's data
// and keep it alive. Plain value.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/media/ByteBuffer.h"

namespace sorven {

struct AudioBufferList {
    struct Buffer {
        std::uint32_t numberChannels = 0;
        ByteBuffer data;
    };
    std::vector<Buffer> buffers;
};

}  // namespace sorven
