// Where the simulated camera's encoded pictures come from: one HEVC access
// unit per call, Annex-B with four-byte start codes.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/media/ByteBuffer.h"

namespace sorven::tools {

class AccessUnitSource {
public:
    virtual ~AccessUnitSource() = default;
    // The next access unit; nothing when none is ready for this tick.
    virtual std::optional<ByteBuffer> next() = 0;
    // The number drawn into the picture of the unit `next` last returned,
    // for a source that numbers its pictures.
    virtual std::optional<std::uint32_t> lastPictureNumber() const { return std::nullopt; }
};

}  // namespace sorven::tools
