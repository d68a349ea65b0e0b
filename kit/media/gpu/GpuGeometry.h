// Geometry for the compositing shaders: rectangles into strip vertices and
// texture coordinates, crops clamped and blended, 2-D affine transforms and
// 4 x 4 matrices, colours as shader values. Strips list their corners as
// (maxX, minY), (maxX, maxY), (minX, minY), (minX, maxY); rectangles are
// read standardized (Rect's min/max), except where a function says "raw".
// Pure functions and constants, usable on any thread.
#pragma once

#include <array>
#include <cstdint>

#include "kit/core/Color.h"
#include "kit/core/Point.h"
#include "kit/core/Rect.h"
#include "kit/core/Size.h"
#include "kit/media/gpu/ShaderTypes.h"
#include "kit/media/gpu/TextureFormat.h"
#include "kit/media/gpu/VectorTypes.h"

namespace sorven::gpu {

// The whole picture in normalized coordinates, and the whole viewport in
// clip coordinates.
inline constexpr Rect textureCoordinateBounds = Rect::make(0, 0, 1, 1);
inline constexpr Rect metalViewportBounds = Rect::make(-1, -1, 2, 2);

// MARK: Rectangles

// Not normalized: the corners in strip order as 32-bit floats. Normalized:
// (1, 1), (1, 0), (0, 1), (0, 0) whatever the rectangle.
std::array<Float2, 4> vertices(const Rect& rect, bool normalized);
// Texture coordinates (v down) of a normalized rectangle given y up:
// (maxX, 1 - minY), (maxX, 1 - maxY), (minX, 1 - minY), (minX, 1 - maxY),
// each value narrowed to 32 bits before the subtraction.
std::array<Float2, 4> textureCoordinates(const Rect& rect);
// The corners paired with the unit texture corners.
std::array<TextureVertex, 4> textureVertices(const Rect& rect);
Point centerPoint(const Rect& rect);
// Each edge clamped into `bounds`; a rectangle wholly outside becomes an
// empty one on the border.
Rect clamped(const Rect& rect, const Rect& bounds);
// From `from` (t = 0) to `to` (t = 1): raw origins, standardized sizes.
Rect mix(const Rect& from, const Rect& to, double t);
// The largest rectangle of `aspect`'s shape centred in the rectangle's size,
// placed relative to (0, 0) (the rectangle's own origin is ignored).
Rect scaleAspectFit(const Rect& rect, const Size<double>& aspect);
// Raw origin and size scaled per axis.
Rect operator*(const Rect& rect, const Size<double>& size);

// MARK: Float pairs

Float2 translatedBy(Float2 point, Float2 translation);
Float2 rotatedBy(Float2 point, float radians);

// MARK: Affine transforms

// A 2-D affine transform mapping (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
// `translatedBy` and `scaledBy` put the new step in front of the existing
// transform: identity.translatedBy(-1, -1).scaledBy(sx, sy) scales first.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    AffineTransform translatedBy(double x, double y) const;
    AffineTransform scaledBy(double x, double y) const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// MARK: 4 x 4 matrices (column-major; M·v)

// Columns (a, b, 0, 0), (c, d, 0, 0), (0, 0, 1, 0), (tx, ty, 0, 1).
Float4x4 float4x4(const AffineTransform& transform);
// The view matrix of a W x H target: pixels (origin bottom-left) to clip space.
Float4x4 viewMatrix(const Size<std::int64_t>& target);
// Right-handed perspective projection with depth 0 to 1.
Float4x4 perspective(float fovyRadians, float aspectRatio, float nearZ, float farZ);
Float4 operator*(const Float4x4& m, const Float4& v);
Float4x4 operator*(const Float4x4& lhs, const Float4x4& rhs);
// Each applies after the matrix: T·M, S·M, R·M.
Float4x4 translatedBy(const Float4x4& m, Float3 translation);
Float4x4 scaledBy(const Float4x4& m, Float3 scale);
Float4x4 rotatedBy(const Float4x4& m, float radians, Float3 axis);
Float4x4 rotatedByDegrees(const Float4x4& m, float degrees, Float3 axis);
// About x by r.x, then y by r.y, then z by r.z: Rz·Ry·Rx·M.
Float4x4 rotatedBy(const Float4x4& m, Float3 radians);
Float4x4 rotatedByDegrees(const Float4x4& m, Float3 degrees);
// Degrees to radians with the 32-bit constant 3.1415925.
float degreesToRadians(float degrees);

// MARK: Colours

// Red, green, blue, alpha as 32-bit floats.
Float4 float4(const Color& color);
// The colour's bytes in a texture of `format`, each component times 255
// truncated toward zero. Only bgra8Unorm (blue, green, red, alpha); any other
// format is a programming error that stops the process.
std::array<std::uint8_t, 4> inColorPixelFormat(const Color& color, TextureFormat format);

}  // namespace sorven::gpu
