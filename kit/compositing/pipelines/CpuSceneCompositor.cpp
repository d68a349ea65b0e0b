#include "kit/compositing/pipelines/CpuSceneCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/media/gpu/GpuGeometry.h"
#include "kit/platform/Sanitizers.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace sorven {
namespace {

// out = planes + (255 - alpha) * out / 255, rounded once to nearest: the
// premultiplied "over" of 8.8 fixed-point layer values on 8-bit samples.
// kept / 255 in 8.8 is kept + (kept + 128) * 257 / 65536; a layer's value
// never exceeds its alpha (OverlayPlanes.h), so every sum fits 16 bits and
// the loop runs on 16-bit lanes.
SORVEN_VECTOR_CLONES void blendRow(std::uint8_t* __restrict out, const std::uint16_t* __restrict planes,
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

bool isNv12(const PixelBuffer& buffer) {
    return buffer.pixelFormat() == PixelFormat::nv12FullRange || buffer.pixelFormat() == PixelFormat::nv12VideoRange;
}

// Output pixels [first, last) whose centres lie in [low, high): what the GL
// rasterizer fills for an edge at `low` and one at `high`.
std::pair<int, int> covered(double low, double high, std::int64_t limit) {
    const auto clamp = [limit](double value) {
        return static_cast<int>(std::clamp(std::ceil(value - 0.5), 0.0, static_cast<double>(limit)));
    };
    const int first = clamp(low);
    return {first, std::max(first, clamp(high))};
}

void fill(std::uint8_t* row, std::size_t bytes, std::uint8_t value) {
    if (bytes) std::memset(row, value, bytes);
}

}  // namespace

BasePlacement CpuSceneCompositor::basePlacement(Size<std::int64_t> input, Size<std::int64_t> output) {
    if (input.width <= 0 || input.height <= 0 || output.width <= 0 || output.height <= 0) return {};
    const Rect all = Rect::make(0, 0, static_cast<double>(output.width), static_cast<double>(output.height));
    const Rect fitted =
        gpu::scaleAspectFit(all, Size<double>{static_cast<double>(input.width), static_cast<double>(input.height)});
    const auto [left, right] = covered(fitted.minX(), fitted.maxX(), output.width);
    // The fitted rectangle is y up; buffer rows count from the top.
    const auto [bottom, top] = covered(fitted.minY(), fitted.maxY(), output.height);
    return {left, static_cast<int>(output.height) - top, right - left, top - bottom};
}

struct BaseScaler::Context {
    SwsContext* sws = nullptr;
    int fromWidth = 0, fromHeight = 0, toWidth = 0, toHeight = 0;

    ~Context() { sws_freeContext(sws); }

    bool prepare(int fromW, int fromH, int toW, int toH) {
        if (sws && fromW == fromWidth && fromH == fromHeight && toW == toWidth && toH == toHeight) return true;
        sws_freeContext(sws);
        // Both sides NV12 at the base's own levels: the range flags stay
        // alike, so nothing but the geometry changes.
        sws = sws_getContext(fromW, fromH, AV_PIX_FMT_NV12, toW, toH, AV_PIX_FMT_NV12, SWS_BILINEAR | SWS_ACCURATE_RND,
                             nullptr, nullptr, nullptr);
        fromWidth = fromW, fromHeight = fromH, toWidth = toW, toHeight = toH;
        return sws != nullptr;
    }
};

BaseScaler::BaseScaler() : context_(std::make_unique<Context>()) {}
BaseScaler::~BaseScaler() = default;

bool BaseScaler::scale(const PixelBuffer& base, const PixelBuffer& output) {
    const BasePlacement covers = CpuSceneCompositor::basePlacement(base.size(), output.size());
    const int width = output.width(), height = output.height();
    // Whole 2 x 2 chroma blocks: the picture is scaled over the blocks the
    // covered pixels touch, and the pixels of those blocks the GL road
    // leaves black are put back to black below.
    const int x0 = covers.x & ~1, y0 = covers.y & ~1;
    const int x1 = std::min(width, (covers.x + covers.width + 1) & ~1);
    const int y1 = std::min(height, (covers.y + covers.height + 1) & ~1);
    if (covers.width <= 0 || covers.height <= 0 || !context_->prepare(base.width(), base.height(), x1 - x0, y1 - y0))
        return false;

    const bool video = base.pixelFormat() == PixelFormat::nv12VideoRange;
    const std::uint8_t black = video ? 16 : 0;
    constexpr std::uint8_t neutral = 128;
    std::uint8_t* luma = output.mutableBaseAddress(0);
    std::uint8_t* chroma = output.mutableBaseAddress(1);
    const std::size_t lumaStride = output.bytesPerRow(0), chromaStride = output.bytesPerRow(1);

    const std::uint8_t* from[4] = {base.baseAddress(0), base.baseAddress(1), nullptr, nullptr};
    const int fromStrides[4] = {static_cast<int>(base.bytesPerRow(0)), static_cast<int>(base.bytesPerRow(1)), 0, 0};
    std::uint8_t* to[4] = {luma + static_cast<std::size_t>(y0) * lumaStride + x0,
                           chroma + static_cast<std::size_t>(y0 / 2) * chromaStride + x0, nullptr, nullptr};
    const int toStrides[4] = {static_cast<int>(lumaStride), static_cast<int>(chromaStride), 0, 0};
    sws_scale(context_->sws, from, fromStrides, 0, base.height(), to, toStrides);

    // The bars, and the pixels of the edge blocks outside the covered ones.
    const int left = covers.x, right = covers.x + covers.width;
    const int top = covers.y, bottom = covers.y + covers.height;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* line = luma + static_cast<std::size_t>(row) * lumaStride;
        if (row < top || row >= bottom) {
            fill(line, static_cast<std::size_t>(width), black);
            continue;
        }
        fill(line, static_cast<std::size_t>(left), black);
        fill(line + right, static_cast<std::size_t>(width - right), black);
    }
    // A chroma block the covered pixels fill only in part is the 2 x 2 mean
    // the GL road takes: the picture's chroma pulled toward neutral by the
    // share of black in it.
    const int chromaWidth = output.planeWidth(1), chromaHeight = output.planeHeight(1);
    const auto share = [](int first, int last, int block) {
        return std::clamp(std::min(last, 2 * block + 2) - std::max(first, 2 * block), 0, 2);
    };
    const int leftBlock = x0 / 2, rightBlock = (x1 + 1) / 2;
    for (int row = 0; row < chromaHeight; ++row) {
        std::uint8_t* line = chroma + static_cast<std::size_t>(row) * chromaStride;
        const int rowShare = share(top, bottom, row);
        if (rowShare == 0) {
            fill(line, static_cast<std::size_t>(chromaWidth) * 2, neutral);
            continue;
        }
        fill(line, static_cast<std::size_t>(leftBlock) * 2, neutral);
        fill(line + static_cast<std::size_t>(rightBlock) * 2, static_cast<std::size_t>(chromaWidth - rightBlock) * 2,
             neutral);
        const auto pull = [&](int block) {
            const int covered = rowShare * share(left, right, block);
            if (covered == 4) return;
            for (int c = 0; c < 2; ++c) {
                std::uint8_t& value = line[static_cast<std::size_t>(block) * 2 + static_cast<std::size_t>(c)];
                value = static_cast<std::uint8_t>(neutral +
                                                  std::lround((static_cast<int>(value) - neutral) * covered / 4.0));
            }
        };
        pull(leftBlock);
        if (rightBlock - 1 != leftBlock) pull(rightBlock - 1);
        if (rowShare != 2)
            for (int block = leftBlock + 1; block < rightBlock - 1; ++block) pull(block);
    }
    return true;
}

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
                                 std::span<const PlanesPtr> overlays, BaseScaler& scaler) {
    if (!isNv12(base) || !isNv12(output)) return false;
    const auto readLock = base.lock(true);
    const auto writeLock = output.lock(false);
    for (std::size_t p = 0; p < 2; ++p)
        if (!base.baseAddress(p) || !output.mutableBaseAddress(p)) return false;
    // A base of another size is scaled straight into the output, and the
    // overlays are then blended there in place.
    const bool scaled = base.size() != output.size();
    if (scaled && (&base == &output || !scaler.scale(base, output))) return false;
    const PixelBuffer& under = scaled ? output : base;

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
            under.baseAddress(p),         under.bytesPerRow(p),
            output.mutableBaseAddress(p), output.bytesPerRow(p),
            output.planeHeight(p),        static_cast<std::size_t>(output.planeWidth(p)) * (p == 0 ? 1 : 2)};
        composePlane(plane, p == 0 ? luma : chroma);
    }
    return true;
}

}  // namespace sorven
