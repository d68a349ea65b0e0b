// The records the CPU hands to the compositing shaders, and the buffer
// indices they are bound at. CPU and shaders read the same bytes, so each
// record is declared exactly once, here: this file is compiled as C++ and,
// with SORVEN_GLSL defined, put in front of every shader source of the GPU
// layer (std430 storage blocks give the shader the same offsets and strides).
// In GLSL a one-byte C++ bool is read from a 32-bit lane as `uint`; test it
// with `sorvenBool`, which looks at its own byte only.
//
// Binding: a buffer index of one stage maps to the storage-block binding
// `<stage>BufferBindingBase + index`; fragment texture i is texture unit i,
// vertex texture i unit `vertexTextureUnitBase + i`, compute texture i both
// texture unit i and image unit i. Storage blocks of one name are one block
// across the stages of a program: give each stage's blocks their own names.
#ifndef SORVEN_GLSL
#pragma once
#include <cstddef>
#include <cstdint>

#include "kit/media/gpu/VectorTypes.h"
#define SORVEN_FLOAT float
#define SORVEN_FLOAT2 ::sorven::gpu::Float2
#define SORVEN_FLOAT3 ::sorven::gpu::Float3
#define SORVEN_FLOAT4X4 ::sorven::gpu::Float4x4
#define SORVEN_BOOL bool
#define SORVEN_CONSTANT(name, value) inline constexpr int name = value
namespace sorven::gpu {
#else
#define SORVEN_FLOAT float
#define SORVEN_FLOAT2 vec2
#define SORVEN_FLOAT3 vec3
#define SORVEN_FLOAT4X4 mat4
#define SORVEN_BOOL uint
#define SORVEN_CONSTANT(name, value) const int name = value
bool sorvenBool(uint lane) { return (lane & 0xFFu) != 0u; }
#endif

// Storage-block bindings of each stage's buffer indices.
SORVEN_CONSTANT(vertexBufferBindingBase, 0);
SORVEN_CONSTANT(fragmentBufferBindingBase, 8);
SORVEN_CONSTANT(computeBufferBindingBase, 16);
SORVEN_CONSTANT(maxBufferIndex, 8);
SORVEN_CONSTANT(vertexTextureUnitBase, 16);
SORVEN_CONSTANT(maxTextureIndex, 16);

// Buffer indices of the compositing pipeline.
SORVEN_CONSTANT(vertexIndexFrameRectangle, 0);       // four TextureVertex of the whole target, once per pass
SORVEN_CONSTANT(vertexIndexUniforms, 1);             // VertexUniforms, once per pass
SORVEN_CONSTANT(vertexIndexVertices, 2);             // the drawable's four TextureVertex or MaskedTextureVertex
SORVEN_CONSTANT(fragmentIndexUniforms, 0);           // the filter's record, or the animated filter's elapsed time
SORVEN_CONSTANT(fragmentIndexDepthTextureCount, 1);  // signed 64-bit count (read as two uint words)

struct VertexUniforms {
    SORVEN_FLOAT4X4 viewMatrix;  // target pixels (origin bottom-left) to clip space
};

struct TextureVertex {
    SORVEN_FLOAT2 position;           // target pixels, origin bottom-left, y up
    SORVEN_FLOAT2 textureCoordinate;  // (0, 0) top-left texel corner, (1, 1) bottom-right
};

struct MaskedTextureVertex {
    SORVEN_FLOAT2 position;
    SORVEN_FLOAT2 textureCoordinate;
    SORVEN_FLOAT2 maskTextureCoordinate;
};

struct ContrastFilterUniforms {
    SORVEN_FLOAT contrast;
};

struct LUTFilterUniforms {
    SORVEN_FLOAT intensity;
};

struct SaturationFilterUniforms {
    SORVEN_FLOAT saturation;
};

struct RGBFilterUniforms {
    SORVEN_FLOAT3 rgb;
};

struct LevelsFilterUniforms {
    SORVEN_FLOAT3 shadows;
    SORVEN_FLOAT3 midtones;
    SORVEN_FLOAT3 highlights;
};

struct MonochromeFilterUniforms {
    SORVEN_FLOAT intensity;
    SORVEN_FLOAT3 color;  // at byte 16: the three-float value's alignment leaves 12 bytes of padding
};

struct CinematicBlurUniforms {
    SORVEN_FLOAT2 verticalBlurDirection;
    SORVEN_FLOAT2 diagonalBlurDirection;
    SORVEN_FLOAT focusDistance;
    SORVEN_BOOL invertDepth;  // byte 20; bytes 21-23 carry no meaning
};

#ifndef SORVEN_GLSL
// The byte layout shaders rely on: offsets and strides (a record is passed
// as its stride, an array as count times stride).
static_assert(sizeof(VertexUniforms) == 64 && offsetof(VertexUniforms, viewMatrix) == 0);
static_assert(sizeof(TextureVertex) == 16 && alignof(TextureVertex) == 8);
static_assert(offsetof(TextureVertex, position) == 0 && offsetof(TextureVertex, textureCoordinate) == 8);
static_assert(sizeof(MaskedTextureVertex) == 24 && alignof(MaskedTextureVertex) == 8);
static_assert(offsetof(MaskedTextureVertex, textureCoordinate) == 8 &&
              offsetof(MaskedTextureVertex, maskTextureCoordinate) == 16);
static_assert(sizeof(ContrastFilterUniforms) == 4 && sizeof(LUTFilterUniforms) == 4 &&
              sizeof(SaturationFilterUniforms) == 4);
static_assert(sizeof(RGBFilterUniforms) == 16 && alignof(RGBFilterUniforms) == 16);
static_assert(sizeof(LevelsFilterUniforms) == 48 && offsetof(LevelsFilterUniforms, midtones) == 16 &&
              offsetof(LevelsFilterUniforms, highlights) == 32);
static_assert(sizeof(MonochromeFilterUniforms) == 32 && offsetof(MonochromeFilterUniforms, color) == 16);
static_assert(sizeof(CinematicBlurUniforms) == 24 && alignof(CinematicBlurUniforms) == 8);
static_assert(offsetof(CinematicBlurUniforms, diagonalBlurDirection) == 8 &&
              offsetof(CinematicBlurUniforms, focusDistance) == 16 &&
              offsetof(CinematicBlurUniforms, invertDepth) == 20 && sizeof(bool) == 1);
}  // namespace sorven::gpu
#endif
