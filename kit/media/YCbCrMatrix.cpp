/*
 * Turns the BT.709 coefficients into GLSL constant declarations, passing each matrix as nine
 * numbers, column by column, to one formatter.
 */
#include "kit/media/YCbCrMatrix.h"

#include <cstdio>

namespace sorven {

namespace {

std::string mat3(double c0x, double c0y, double c0z, double c1x, double c1y, double c1z, double c2x, double c2y,
                 double c2z) {
    char text[256];
    // Nine significant digits carry a 32-bit float exactly. A whole value prints bare, 1.0 as 1,
    // which the mat3 constructor converts.
    std::snprintf(text, sizeof text, "mat3(%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g)", c0x, c0y, c0z, c1x,
                  c1y, c1z, c2x, c2y, c2z);
    return text;
}

}  // namespace

std::string glslYCbCrConstants() {
    constexpr auto& c = bt709Coefficients;
    // GLSL's mat3 constructor takes columns: column k multiplies rgb[k].
    std::string text;
    text += "const mat3 RGB_TO_YCBCR = " +
            mat3(c.yR(), c.cbR(), c.crR(), c.yG(), c.cbG(), c.crG(), c.yB(), c.cbB(), c.crB()) + ";\n";
    char offset[96];
    std::snprintf(offset, sizeof offset, "const vec3 YCBCR_OFFSET = vec3(0.0, %.9g, %.9g);\n", 128.0 / 255.0,
                  128.0 / 255.0);
    text += offset;
    // Columns are Y, Cb, Cr: red takes no Cb and blue no Cr, hence the zeros.
    text += "const mat3 YCBCR_TO_RGB = " + mat3(1.0, 1.0, 1.0, 0.0, c.gCb(), c.bCb(), c.rCr(), c.gCr(), 0.0) + ";\n";
    return text;
}

}  // namespace sorven
