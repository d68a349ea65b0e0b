// What memory lies behind a pixel buffer, described without any GPU or
// kernel headers so every layer can carry it:
//   - `CpuPlanes`: ordinary memory, reached through the buffer's planes;
//   - `DmabufPlanes`: a Linux dma-buf per plane (fd, offset, pitch) with the
//     DRM format modifier, as VAAPI decoders and PipeWire hand them out;
//   - `GlTextures`: GL texture names (one per plane) living in the GPU
//     layer's context, plus the fence of the work that last wrote them.
// A description is a plain value; the memory it names is kept alive by the
// buffer's owner (see PixelBuffer::wrap). The GPU layer (kit/media/gpu)
// imports dma-bufs and fills in the texture backing and its fences.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

namespace sorven {

struct CpuPlanes {
    friend bool operator==(const CpuPlanes&, const CpuPlanes&) = default;
};

struct DmabufPlane {
    int fd = -1;  // borrowed: the buffer's owner keeps it open
    std::uint32_t offset = 0;
    std::uint32_t pitch = 0;
    friend bool operator==(const DmabufPlane&, const DmabufPlane&) = default;
};

struct DmabufPlanes {
    // DRM_FORMAT_MOD_INVALID: the modifier is implied by the producer.
    static constexpr std::uint64_t invalidModifier = 0x00FFFFFFFFFFFFFFull;

    std::uint32_t drmFormat = 0;  // DRM fourcc of the whole picture ('NV12' for '420f')
    std::uint64_t modifier = 0;   // 0: linear
    std::array<DmabufPlane, 4> planes{};
    std::size_t planeCount = 0;
    friend bool operator==(const DmabufPlanes&, const DmabufPlanes&) = default;
};

// Work the GPU has queued on a picture. The GPU layer implements it over a
// GL sync object; `wait` is called on the GPU owner thread before the
// picture is read there, and makes that context's later commands wait for
// the producer's work (it does not block the CPU).
class GpuFence {
public:
    virtual ~GpuFence() = default;
    virtual void wait() = 0;
};

struct GlTextures {
    std::array<std::uint32_t, 3> names{};  // texture names, plane order ('420f': R8 luma, RG8 chroma)
    std::size_t count = 0;
    std::uint32_t target = 0x0DE1;  // GL_TEXTURE_2D
    friend bool operator==(const GlTextures&, const GlTextures&) = default;
};

using PixelBufferBacking = std::variant<CpuPlanes, DmabufPlanes, GlTextures>;

enum class BackingKind { cpu, dmabuf, glTexture };

inline BackingKind backingKind(const PixelBufferBacking& backing) { return static_cast<BackingKind>(backing.index()); }

}  // namespace sorven
