// Pixel formats of GPU textures, named as the compositing code names them,
// with their size per pixel. Values, usable on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sorven::gpu {

enum class TextureFormat {
    r8Unorm,      // one 8-bit channel: a luma plane, a mask
    rg8Unorm,     // two 8-bit channels: an interleaved CbCr plane
    rgba8Unorm,   // red, green, blue, alpha bytes in that order
    bgra8Unorm,   // blue, green, red, alpha bytes in memory; shaders see red first as usual
    r16Float,     // one half float: masks, 16-bit depth
    r32Float,     // one float: 32-bit depth, disparity
    rgba16Float,  // four half floats: intermediate blur targets
};

std::size_t bytesPerPixel(TextureFormat format);
std::size_t channelCount(TextureFormat format);
std::string_view textureFormatName(TextureFormat format);

// Bit set of what a texture is used for.
enum class TextureUsage : std::uint32_t {
    shaderRead = 1,
    shaderWrite = 2,
    renderTarget = 4,
};
constexpr TextureUsage operator|(TextureUsage a, TextureUsage b) {
    return static_cast<TextureUsage>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool contains(TextureUsage set, TextureUsage bit) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(bit)) != 0;
}

}  // namespace sorven::gpu
