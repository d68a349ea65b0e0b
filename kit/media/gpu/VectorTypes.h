// The small vector and matrix values that CPU code shares with shaders: two,
// three and four 32-bit floats and a 4 x 4 matrix of four columns. Their
// sizes and alignments are those of the shading language's std430 layout
// (a three-float value takes 16 bytes), so records built from them are read
// by shaders byte for byte. Plain values, usable on any thread.
#pragma once

#include <cstddef>

namespace sorven::gpu {

struct alignas(8) Float2 {
    float x = 0;
    float y = 0;
    friend constexpr bool operator==(const Float2&, const Float2&) = default;
};

struct alignas(16) Float3 {
    float x = 0;
    float y = 0;
    float z = 0;
    friend constexpr bool operator==(const Float3& a, const Float3& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

struct alignas(16) Float4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
    friend constexpr bool operator==(const Float4&, const Float4&) = default;
};

// Column-major: columns[c] is column c, and M·v is the sum of columns[c] * v[c].
struct alignas(16) Float4x4 {
    Float4 columns[4];

    static constexpr Float4x4 identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
    friend constexpr bool operator==(const Float4x4& a, const Float4x4& b) {
        return a.columns[0] == b.columns[0] && a.columns[1] == b.columns[1] && a.columns[2] == b.columns[2] &&
               a.columns[3] == b.columns[3];
    }
};

static_assert(sizeof(Float2) == 8 && alignof(Float2) == 8);
static_assert(sizeof(Float3) == 16 && alignof(Float3) == 16);
static_assert(sizeof(Float4) == 16 && alignof(Float4) == 16);
static_assert(sizeof(Float4x4) == 64 && alignof(Float4x4) == 16);

}  // namespace sorven::gpu
