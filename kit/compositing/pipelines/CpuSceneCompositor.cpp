#include "kit/compositing/pipelines/CpuSceneCompositor.h"

#include <cstring>

namespace sorven {
namespace {

// out = planes + (255 - alpha) * out / 255, rounded once to nearest: the
// premultiplied "over" of 8.8 fixed-point layer values on 8-bit samples.
// kept / 255 in 8.8 is kept + (kept + 128) * 257 / 65536; a layer's value
// never exceeds its alpha (OverlayPlanes.h), so every sum fits 16 bits and
// the loop runs on 16-bit lanes.
__attribute__((target_clones("avx2", "default"))) void blendRow(std::uint8_t* __restrict out,
                                                                const std::uint16_t* __restrict planes,
                                                                const std::uint8_t* __restrict alpha, int count) {
    for (int i = 0; i < count; ++i) {
        const auto kept = static_cast<std::uint16_t>((255 - alpha[i]) * out[i]);
        const auto fraction = static_cast<std::uint16_t>((static_cast<std::uint32_t>(kept + 128) * 257u) >> 16);
        const auto sum = static_cast<std::uint16_t>(planes[i] + kept + fraction + 128);
        out[i] = static_cast<std::uint8_t>(sum >= 255 * 256 ? 255 : sum >> 8);
    }
}

struct Plane {
    const std::uint8_t* from;
    std::size_t fromStride;
    std::uint8_t* to;
    std::size_t toStride;
    int rows;
    std::size_t rowBytes;
};

// What one overlay puts on one plane: rows [first, first + rows), bytes
// [x, x + rowBytes) of each.
struct Patch {
    const std::uint16_t* values;
    const std::uint8_t* alpha;
    int first;
    int rows;
    int x;
    int rowBytes;
};

void composePlane(const Plane& plane, std::span<const Patch> patches) {
    for (int row = 0; row < plane.rows; ++row) {
        std::uint8_t* out = plane.to + static_cast<std::size_t>(row) * plane.toStride;
        const std::uint8_t* in = plane.from + static_cast<std::size_t>(row) * plane.fromStride;
        if (in != out) std::memcpy(out, in, plane.rowBytes);
        // Blended while the row is still in the cache.
        for (const Patch& patch : patches) {
            const int line = row - patch.first;
            if (line < 0 || line >= patch.rows) continue;
            const std::size_t offset = static_cast<std::size_t>(line) * static_cast<std::size_t>(patch.rowBytes);
            blendRow(out + patch.x, patch.values + offset, patch.alpha + offset, patch.rowBytes);
        }
    }
}

}  // namespace

std::vector<CpuSceneCompositor::PlanesPtr> CpuSceneCompositor::overlayPlanes(std::span<const OverlayEntry> entries,
                                                                             Size<std::int64_t> outputSize,
                                                                             ColorRange range,
                                                                             OverlayPlaneCache& cache) {
    const Rect output = Rect::make(0, 0, static_cast<double>(outputSize.width), static_cast<double>(outputSize.height));
    const auto place = [&](const std::optional<Quad>& position) {
        return OverlayPlaneCache::Placement{position ? position->unnormalizedFrame(output) : output, outputSize, range};
    };
    std::vector<PlanesPtr> planes;
    for (const auto& entry : entries) {
        PlanesPtr made;
        if (const auto* image = std::get_if<std::shared_ptr<OverlayImage>>(&entry)) {
            if (*image) made = cache.planes(**image, place((*image)->content().position));
        } else if (const auto* text = std::get_if<std::shared_ptr<OverlayText>>(&entry)) {
            if (*text) made = cache.planes(**text, place((*text)->content().position));
        } else {
            made = cache.planes(std::get<std::filesystem::path>(entry), place(std::nullopt));
        }
        if (made && !made->empty()) planes.push_back(std::move(made));
    }
    return planes;
}

bool CpuSceneCompositor::compose(const PixelBuffer& base, const PixelBuffer& output,
                                 std::span<const PlanesPtr> overlays) {
    const auto isNv12 = [](const PixelBuffer& buffer) {
        return buffer.pixelFormat() == PixelFormat::nv12FullRange ||
               buffer.pixelFormat() == PixelFormat::nv12VideoRange;
    };
    if (!isNv12(base) || !isNv12(output) || base.size() != output.size()) return false;
    const auto readLock = base.lock(true);
    const auto writeLock = output.lock(false);
    for (std::size_t p = 0; p < 2; ++p)
        if (!base.baseAddress(p) || !output.mutableBaseAddress(p)) return false;

    std::vector<Patch> luma, chroma;
    for (const auto& overlay : overlays) {
        if (overlay->x + overlay->width > output.width() || overlay->y + overlay->height > output.height()) continue;
        luma.push_back(
            {overlay->luma.data(), overlay->lumaAlpha.data(), overlay->y, overlay->height, overlay->x, overlay->width});
        chroma.push_back({overlay->chroma.data(), overlay->chromaAlpha.data(), overlay->y / 2, overlay->chromaHeight(),
                          overlay->x, overlay->chromaRowBytes()});
    }
    for (std::size_t p = 0; p < 2; ++p) {
        const Plane plane{
            base.baseAddress(p),          base.bytesPerRow(p),
            output.mutableBaseAddress(p), output.bytesPerRow(p),
            output.planeHeight(p),        static_cast<std::size_t>(output.planeWidth(p)) * (p == 0 ? 1 : 2)};
        composePlane(plane, p == 0 ? luma : chroma);
    }
    return true;
}

}  // namespace sorven
