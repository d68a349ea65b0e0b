// The depth at one point of a depth or disparity map, as the phone-side
// compositor reads it at the centre of a face. Stateless; any thread.
#pragma once

#include "kit/media/PixelBuffer.h"

namespace sorven::gpu {

// x and y are truncated toward zero (-0.5 reads column 0); a point outside
// the map, a non-finite coordinate or a map without CPU-readable samples
// gives 0.5. 16-bit maps are read as half floats, others as 32-bit floats;
// disparity maps give 1 / the value read.
float depthValue(const PixelBuffer& map, double x, double y);

// IEEE 754 binary16 to binary32.
float halfToFloat(std::uint16_t half);

}  // namespace sorven::gpu
