/*
 * Computes the vertices, rectangles, matrices and colour bytes that compositing draws feed to
 * shaders. Rectangle work is done in doubles and narrowed to 32-bit floats through `f` when shader
 * values are built. Matrices are stored as columns, and the matrix-vector product underlies the
 * matrix-matrix product, which in turn underlies the translate, scale and rotate helpers. The
 * affine type composes in the opposite order from the 4 x 4 helpers, and `viewMatrix` relies on
 * that. No state is shared between calls.
 */
#include "kit/media/gpu/GpuGeometry.h"

#include <algorithm>
#include <cmath>

#include "kit/platform/Check.h"

namespace sorven::gpu {

namespace {

float f(double value) { return static_cast<float>(value); }

// Axis-angle rotation, one column per row of the initializer. A quarter turn about z has c = 0, s
// = 1 and k = 1, so the first column is (0, 1, 0, 0): x turns towards y.
Float4x4 rotation(float radians, Float3 axis) {
    // The axis may have any length except zero, which would divide by zero.
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float x = axis.x / length, y = axis.y / length, z = axis.z / length;
    const float c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    return {{{c + x * x * k, x * y * k + z * s, x * z * k - y * s, 0},
             {x * y * k - z * s, c + y * y * k, y * z * k + x * s, 0},
             {x * z * k + y * s, y * z * k - x * s, c + z * z * k, 0},
             {0, 0, 0, 1}}};
}

}  // namespace

std::array<Float2, 4> vertices(const Rect& rect, bool normalized) {
    if (normalized) return {Float2{1, 1}, Float2{1, 0}, Float2{0, 1}, Float2{0, 0}};
    return {Float2{f(rect.maxX()), f(rect.minY())}, Float2{f(rect.maxX()), f(rect.maxY())},
            Float2{f(rect.minX()), f(rect.minY())}, Float2{f(rect.minX()), f(rect.maxY())}};
}

// For x from 0 to 0.5 and y from 0.25 to 0.75, the first two corners are (0.5, 0.75) and (0.5,
// 0.25).
std::array<Float2, 4> textureCoordinates(const Rect& rect) {
    return {Float2{f(rect.maxX()), 1 - f(rect.minY())}, Float2{f(rect.maxX()), 1 - f(rect.maxY())},
            Float2{f(rect.minX()), 1 - f(rect.minY())}, Float2{f(rect.minX()), 1 - f(rect.maxY())}};
}

std::array<TextureVertex, 4> textureVertices(const Rect& rect) {
    const auto positions = vertices(rect, false);
    // Both lists share the strip order, so they pair by index. The minY corners get v = 1 and the
    // maxY corners v = 0, which turns a y-up position into a v-down texture coordinate.
    const auto corners = vertices(rect, true);
    return {TextureVertex{positions[0], corners[0]}, TextureVertex{positions[1], corners[1]},
            TextureVertex{positions[2], corners[2]}, TextureVertex{positions[3], corners[3]}};
}

Point centerPoint(const Rect& rect) { return {rect.midX(), rect.midY()}; }

// With bounds from -1 to 1, edges 0.5 and 3 become 0.5 and 1, while 2 and 3 both become 1 and
// leave width 0.
Rect clamped(const Rect& rect, const Rect& bounds) {
    auto clamp = [](double value, double low, double high) { return std::min(high, std::max(low, value)); };
    const double minX = clamp(rect.minX(), bounds.minX(), bounds.maxX());
    const double maxX = clamp(rect.maxX(), bounds.minX(), bounds.maxX());
    const double minY = clamp(rect.minY(), bounds.minY(), bounds.maxY());
    const double maxY = clamp(rect.maxY(), bounds.minY(), bounds.maxY());
    return Rect::make(minX, minY, maxX - minX, maxY - minY);
}

// `t` is not limited: values outside 0 to 1 extrapolate.
Rect mix(const Rect& from, const Rect& to, double t) {
    return Rect::make(from.origin.x + (to.origin.x - from.origin.x) * t,
                      from.origin.y + (to.origin.y - from.origin.y) * t, from.width() + (to.width() - from.width()) * t,
                      from.height() + (to.height() - from.height()) * t);
}

Rect scaleAspectFit(const Rect& rect, const Size<double>& aspect) {
    // The smaller ratio is the one that fits both ways. For 1920 x 1080 and aspect 4 x 3 the
    // ratios are 480 and 360, giving 1440 x 1080 at (240, 0). Both aspect sides must be non-zero.
    const double k = std::min(rect.width() / aspect.width, rect.height() / aspect.height);
    return Rect::make(rect.width() * 0.5 - aspect.width * k * 0.5, rect.height() * 0.5 - aspect.height * k * 0.5,
                      aspect.width * k, aspect.height * k);
}

Rect operator*(const Rect& rect, const Size<double>& size) {
    return Rect::make(rect.origin.x * size.width, rect.origin.y * size.height, rect.size.width * size.width,
                      rect.size.height * size.height);
}

Float2 translatedBy(Float2 point, Float2 translation) { return {point.x + translation.x, point.y + translation.y}; }

// Turns about the origin, from x towards y for positive angles.
Float2 rotatedBy(Float2 point, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {point.x * c - point.y * s, point.x * s + point.y * c};
}

AffineTransform AffineTransform::translatedBy(double x, double y) const {
    // The offset passes through the existing linear part: after a scale by 2, moving by (3, 0)
    // adds 6 to tx.
    return {a, b, c, d, x * a + y * c + tx, x * b + y * d + ty};
}

AffineTransform AffineTransform::scaledBy(double x, double y) const { return {a * x, b * x, c * y, d * y, tx, ty}; }

Float4x4 float4x4(const AffineTransform& t) {
    return {{{f(t.a), f(t.b), 0, 0}, {f(t.c), f(t.d), 0, 0}, {0, 0, 1, 0}, {f(t.tx), f(t.ty), 0, 1}}};
}

Float4x4 viewMatrix(const Size<std::int64_t>& target) {
    // For a width of 1920, pixel 0 maps to -1, 960 to 0 and 1920 to 1. The casts keep the division
    // from being done in integers.
    return float4x4(AffineTransform::identity().translatedBy(-1, -1).scaledBy(
        2.0 / static_cast<double>(target.width), 2.0 / static_cast<double>(target.height)));
}

Float4x4 perspective(float fovyRadians, float aspectRatio, float nearZ, float farZ) {
    const float ys = 1 / std::tan(fovyRadians * 0.5f);
    const float xs = ys / aspectRatio;
    // With near 1 and far 3 this is -1.5: z = -1 gives depth 0, and z = -3 gives 3 divided by w =
    // 3, which is 1. The two distances must differ.
    const float zs = farZ / (nearZ - farZ);
    return {{{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zs, -1}, {0, 0, zs * nearZ, 0}}};
}

Float4 operator*(const Float4x4& m, const Float4& v) {
    const auto& c = m.columns;
    return {c[0].x * v.x + c[1].x * v.y + c[2].x * v.z + c[3].x * v.w,
            c[0].y * v.x + c[1].y * v.y + c[2].y * v.z + c[3].y * v.w,
            c[0].z * v.x + c[1].z * v.y + c[2].z * v.z + c[3].z * v.w,
            c[0].w * v.x + c[1].w * v.y + c[2].w * v.z + c[3].w * v.w};
}

// Each column of the product is `lhs` applied to that column of `rhs`, so `rhs` acts first on a
// vector.
Float4x4 operator*(const Float4x4& lhs, const Float4x4& rhs) {
    return {{lhs * rhs.columns[0], lhs * rhs.columns[1], lhs * rhs.columns[2], lhs * rhs.columns[3]}};
}

// Unlike the affine version, the move comes last: a matrix that scales by 2 is still shifted by
// exactly `t`.
Float4x4 translatedBy(const Float4x4& m, Float3 t) {
    const Float4x4 translation{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {t.x, t.y, t.z, 1}}};
    return translation * m;
}

Float4x4 scaledBy(const Float4x4& m, Float3 s) {
    const Float4x4 scale{{{s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}, {0, 0, 0, 1}}};
    return scale * m;
}

Float4x4 rotatedBy(const Float4x4& m, float radians, Float3 axis) { return rotation(radians, axis) * m; }

float degreesToRadians(float degrees) { return degrees / 180 * 3.1415925f; }

Float4x4 rotatedByDegrees(const Float4x4& m, float degrees, Float3 axis) {
    return rotatedBy(m, degreesToRadians(degrees), axis);
}

Float4x4 rotatedBy(const Float4x4& m, Float3 r) {
    // The innermost product acts first. Rotations about different axes do not commute, so the
    // nesting must stay as it is.
    return rotation(r.z, {0, 0, 1}) * (rotation(r.y, {0, 1, 0}) * (rotation(r.x, {1, 0, 0}) * m));
}

Float4x4 rotatedByDegrees(const Float4x4& m, Float3 degrees) {
    return rotatedBy(m, Float3{degreesToRadians(degrees.x), degreesToRadians(degrees.y), degreesToRadians(degrees.z)});
}

Float4 float4(const Color& color) { return {f(color.red), f(color.green), f(color.blue), f(color.alpha)}; }

std::array<std::uint8_t, 4> inColorPixelFormat(const Color& color, TextureFormat format) {
    if (format != TextureFormat::bgra8Unorm) checkFailed("Unsupported Pixel Format", SORVEN_HERE);
    // Components outside 0...1 are a caller error; they saturate rather than
    // reach an undefined conversion.
    auto byte = [](double component) {
        // 0.5 gives 127.5 and so 127. The test is written so that NaN fails it and becomes 0.
        const double scaled = component * 255;
        return static_cast<std::uint8_t>(scaled >= 0 ? std::min(scaled, 255.0) : 0.0);
    };
    // Opaque red comes out as 0, 0, 255, 255.
    return {byte(color.blue), byte(color.green), byte(color.red), byte(color.alpha)};
}

}  // namespace sorven::gpu
