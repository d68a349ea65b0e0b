/*
 * Rewrites a decoded 4:2:0 picture row by row as a luma plane and an interleaved chroma plane.
 * Both entry points share one luma helper and then walk the chroma rows themselves; `expandRange`
 * picks between a plain copy or interleave and the variant that stretches levels. Each plane is
 * stepped by its own stride, so input and output rows may be padded differently. Sizes are not
 * checked: the caller provides planes large enough for the rounded-up chroma size, and inputs must
 * not overlap outputs.
 */
#include "kit/media/assets/Nv12Conversion.h"

#include <algorithm>
#include <cstring>

#include "kit/platform/Sanitizers.h"

namespace sorven::nv12 {

namespace {
// Fixed point with 16 fraction bits: 255/219 for luma, 255/224 for chroma.
constexpr int lumaScale = 76309;
constexpr int chromaScale = 74606;
constexpr int half = 1 << 15;

SORVEN_VECTOR_CLONES void expandLuma(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        // Adding `half` before the shift rounds to nearest: 126 gives 110 * 76309 / 65536 =
        // 128.08, so 128. Levels below 16 come out negative and 236 comes out as 256, hence the
        // clamp.
        const int value = ((in[i] - 16) * lumaScale + half) >> 16;
        out[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
}

// Scales around the neutral level 128, which stays 128. 16 gives 0, while 240 rounds to 256 and is
// brought to 255 by the clamp.
inline std::uint8_t expandedChroma(int value) {
    return static_cast<std::uint8_t>(std::clamp((((value - 128) * chromaScale + half) >> 16) + 128, 0, 255));
}

// `count` is in chroma pairs, so `out` receives twice as many bytes.
SORVEN_VECTOR_CLONES void interleave(const std::uint8_t* __restrict u, const std::uint8_t* __restrict v,
                                     std::uint8_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        out[2 * i] = u[i];
        out[2 * i + 1] = v[i];
    }
}

SORVEN_VECTOR_CLONES void interleaveExpanded(const std::uint8_t* __restrict u, const std::uint8_t* __restrict v,
                                             std::uint8_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        out[2 * i] = expandedChroma(u[i]);
        out[2 * i + 1] = expandedChroma(v[i]);
    }
}

// U and V share one curve, so an interleaved row is expanded as a single run; `count` is in bytes
// here.
SORVEN_VECTOR_CLONES void expandChroma(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) out[i] = expandedChroma(in[i]);
}

void luma(Plane y, OutputPlane outY, int width, int height, bool expandRange) {
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = y.data + row * y.stride;
        std::uint8_t* out = outY.data + row * outY.stride;
        if (expandRange)
            expandLuma(in, out, width);
        else
            std::memcpy(out, in, static_cast<std::size_t>(width));
    }
}
}  // namespace

void fromPlanar(Plane y, Plane u, Plane v, OutputPlane outY, OutputPlane outUV, int width, int height,
                bool expandRange) {
    luma(y, outY, width, height, expandRange);
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    for (int row = 0; row < chromaHeight; ++row) {
        const std::uint8_t* inU = u.data + row * u.stride;
        const std::uint8_t* inV = v.data + row * v.stride;
        std::uint8_t* out = outUV.data + row * outUV.stride;
        if (expandRange)
            interleaveExpanded(inU, inV, out, chromaWidth);
        else
            interleave(inU, inV, out, chromaWidth);
    }
}

void fromBiPlanar(Plane y, Plane uv, OutputPlane outY, OutputPlane outUV, int width, int height, bool expandRange) {
    luma(y, outY, width, height, expandRange);
    // A luma width of 5 has 3 chroma pairs, so this row is 6 bytes, one more than the luma row.
    const int rowBytes = 2 * ((width + 1) / 2);
    const int chromaHeight = (height + 1) / 2;
    for (int row = 0; row < chromaHeight; ++row) {
        const std::uint8_t* in = uv.data + row * uv.stride;
        std::uint8_t* out = outUV.data + row * outUV.stride;
        if (expandRange)
            expandChroma(in, out, rowBytes);
        else
            std::memcpy(out, in, static_cast<std::size_t>(rowBytes));
    }
}

}  // namespace sorven::nv12
