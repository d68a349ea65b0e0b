// The per-pixel work of turning a decoded 8-bit 4:2:0 picture into a '420f'
// picture (bi-planar, full range): copy or expand the luma plane, interleave
// (and expand) the two chroma planes. Expansion maps video-range levels
// (luma 16-235, chroma 16-240) to full range 0-255, rounded and clamped.
// The compiler vectorises these loops; this is the hot path of reading
// movies. Plain functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorven::nv12 {

struct Plane {
    const std::uint8_t* data;
    std::ptrdiff_t stride;
};
struct OutputPlane {
    std::uint8_t* data;
    std::ptrdiff_t stride;
};

// `width` and `height` of the luma plane; chroma planes hold half of each,
// rounded up.
void fromPlanar(Plane y, Plane u, Plane v, OutputPlane outY, OutputPlane outUV, int width, int height,
                bool expandRange);
// From bi-planar 4:2:0 (interleaved chroma).
void fromBiPlanar(Plane y, Plane uv, OutputPlane outY, OutputPlane outUV, int width, int height, bool expandRange);

}  // namespace sorven::nv12
