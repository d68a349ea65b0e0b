// The one place the numbers between RGB and YCbCr live. The CPU conversions
// (ColorConversion.h) and the GPU's RGBA-to-'420f' kernel both take their
// coefficients from here, the kernel through `glslYCbCrConstants()`, so the
// two can never drift apart. Pictures are made in BT.709 full range; reading
// follows whatever a buffer's colour description says.
//
// The conversion every producer of '420f' follows, on 8-bit values:
//   Y  = round(yR·R + yG·G + yB·B)
//   Cb = round(cbR·R + cbG·G + cbB·B + 128)
//   Cr = round(crR·R + crG·G + crB·B + 128)
// rounded to nearest and clamped to 0…255. A chroma sample is computed from the
// mean R, G and B of its 2×2 block of pixels; at an odd right or bottom edge
// the block holds only the pixels that exist.
#pragma once

#include <string>

#include "kit/media/ColorDescription.h"

namespace sorven {

struct YCbCrCoefficients {
    double kr;
    double kb;

    constexpr double kg() const { return 1.0 - kr - kb; }

    // Rows of the forward matrix on full-range values.
    constexpr double yR() const { return kr; }
    constexpr double yG() const { return kg(); }
    constexpr double yB() const { return kb; }
    constexpr double cbR() const { return -kr / (2.0 * (1.0 - kb)); }
    constexpr double cbG() const { return -kg() / (2.0 * (1.0 - kb)); }
    constexpr double cbB() const { return 0.5; }
    constexpr double crR() const { return 0.5; }
    constexpr double crG() const { return -kg() / (2.0 * (1.0 - kr)); }
    constexpr double crB() const { return -kb / (2.0 * (1.0 - kr)); }

    // The inverse on full-range values, chroma centred on zero.
    constexpr double rCr() const { return 2.0 * (1.0 - kr); }
    constexpr double gCb() const { return -2.0 * kb * (1.0 - kb) / kg(); }
    constexpr double gCr() const { return -2.0 * kr * (1.0 - kr) / kg(); }
    constexpr double bCb() const { return 2.0 * (1.0 - kb); }
};

inline constexpr YCbCrCoefficients bt709Coefficients{0.2126, 0.0722};
inline constexpr YCbCrCoefficients bt601Coefficients{0.299, 0.114};

constexpr const YCbCrCoefficients& coefficientsFor(ColorMatrix matrix) {
    return matrix == ColorMatrix::bt601 ? bt601Coefficients : bt709Coefficients;
}

// Chroma offset and the level scaling of a range, on 8-bit values: full
// range is the identity, video range maps 16…235 luma and 16…240 chroma
// onto the full scale.
struct YCbCrRange {
    double lumaOffset;
    double lumaScale;
    double chromaScale;
};

constexpr YCbCrRange rangeScaling(ColorRange range) {
    return range == ColorRange::video ? YCbCrRange{16.0, 255.0 / 219.0, 255.0 / 224.0} : YCbCrRange{0.0, 1.0, 1.0};
}

// GLSL declarations of the BT.709 full-range conversion on normalised values
// (0…1), for a shader to paste in front of its body:
//   const mat3 RGB_TO_YCBCR    (column-major: ycbcr = RGB_TO_YCBCR * rgb + YCBCR_OFFSET)
//   const vec3 YCBCR_OFFSET    (0, 128/255, 128/255)
//   const mat3 YCBCR_TO_RGB    (rgb = YCBCR_TO_RGB * (ycbcr - YCBCR_OFFSET))
std::string glslYCbCrConstants();

}  // namespace sorven
