/*
 * Holds the fixed facts about each pixel format: its size, channel count, printable name and
 * matching GL constants. The switches have no default case, so a compiler can warn when a new
 * format is missing from one of them; the return after each switch is reached only by a value
 * outside the enumeration.
 */
#include "kit/media/gpu/TextureFormat.h"

#include "kit/media/gpu/GLFormats.h"

namespace sorven::gpu {

// Texture derives its row checks, row lengths and buffer sizes from this number, so it must agree
// with the format and type that glFormat gives. For example, rgba16Float has four half floats of 2
// bytes each, which makes 8.
std::size_t bytesPerPixel(TextureFormat format) {
    switch (format) {
        case TextureFormat::r8Unorm: return 1;
        case TextureFormat::rg8Unorm: return 2;
        case TextureFormat::rgba8Unorm: return 4;
        case TextureFormat::bgra8Unorm: return 4;
        case TextureFormat::r16Float: return 2;
        case TextureFormat::r32Float: return 4;
        case TextureFormat::rgba16Float: return 8;
    }
    return 0;
}

// Size does not tell the channel count: r32Float and rgba8Unorm both take 4 bytes, but have one
// channel and four.
std::size_t channelCount(TextureFormat format) {
    switch (format) {
        case TextureFormat::r8Unorm:
        case TextureFormat::r16Float:
        case TextureFormat::r32Float: return 1;
        case TextureFormat::rg8Unorm: return 2;
        case TextureFormat::rgba8Unorm:
        case TextureFormat::bgra8Unorm:
        case TextureFormat::rgba16Float: return 4;
    }
    return 0;
}

std::string_view textureFormatName(TextureFormat format) {
    switch (format) {
        case TextureFormat::r8Unorm: return "r8Unorm";
        case TextureFormat::rg8Unorm: return "rg8Unorm";
        case TextureFormat::rgba8Unorm: return "rgba8Unorm";
        case TextureFormat::bgra8Unorm: return "bgra8Unorm";
        case TextureFormat::r16Float: return "r16Float";
        case TextureFormat::r32Float: return "r32Float";
        case TextureFormat::rgba16Float: return "rgba16Float";
    }
    return "unknown";
}

// Each entry gives the storage format first, then the layout and component type of the CPU side,
// which Texture passes to its transfers.
GLFormat glFormat(TextureFormat format) {
    switch (format) {
        case TextureFormat::r8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case TextureFormat::rg8Unorm: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        case TextureFormat::rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        // GL has no BGRA storage; the swizzle happens on transfer, so shaders
        // see the usual channel order and memory keeps the BGRA byte order.
        case TextureFormat::bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case TextureFormat::r16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
        case TextureFormat::r32Float: return {GL_R32F, GL_RED, GL_FLOAT};
        case TextureFormat::rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

}  // namespace sorven::gpu
