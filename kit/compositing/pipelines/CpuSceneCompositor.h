// The scene compositor's CPU road for plain frames (CompositorChoice.h):
// the base picture put once into the output — copied when it has the
// output's size, scaled straight into the output's planes otherwise, aspect-
// fit between black bars where the GL road draws it — and each overlay's
// YCbCr planes (OverlayPlanes.h, made once by the overlay cache's YCbCr side)
// blended into it in drawing order, luma per pixel and chroma per 2 x 2
// block, touching only the rows and columns each overlay covers. Nothing is
// converted to RGB: the picture stays in the base's own range.
//
// Runs on the compositing queue, which owns the plane cache and the
// scalers; the rows are plain loops the compiler vectorises.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "kit/compositing/pipelines/OverlayQuads.h"
#include "kit/compositing/textures/OverlayPlaneCache.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

// The rectangle of output pixels a base picture covers, rows counted from
// the top of the buffer.
struct BasePlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const BasePlacement&, const BasePlacement&) = default;
};

// Scales NV12 pictures into a part of an NV12 output, keeping one scaling
// context while the sizes stay. Not thread-safe: one owner, one queue.
class BaseScaler {
public:
    BaseScaler();
    ~BaseScaler();
    BaseScaler(const BaseScaler&) = delete;
    BaseScaler& operator=(const BaseScaler&) = delete;

    // `base` (locked for reading) aspect-fit into `output` (locked for
    // writing), the rest of the output black in the base's range. False
    // when no scaling context can be made for these sizes.
    bool scale(const PixelBuffer& base, const PixelBuffer& output);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

class CpuSceneCompositor {
public:
    using PlanesPtr = OverlayPlaneCache::PlanesPtr;

    // Where the GL compositor draws a base of `input`'s size in an output of
    // `output`'s size: aspect-fit and centred, on the pixels whose centres
    // the fitted rectangle covers.
    static BasePlacement basePlacement(Size<std::int64_t> input, Size<std::int64_t> output);

    // The planes of every entry that has a picture, in drawing order, for
    // an output of `outputSize` in `range`. Entries are placed as the GL
    // compositor places their quads.
    static std::vector<PlanesPtr> overlayPlanes(std::span<const OverlayEntry> entries, Size<std::int64_t> outputSize,
                                                ColorRange range, OverlayPlaneCache& cache);

    // `base` into `output` (both NV12; the same buffer composes in place),
    // then the overlays over it. A base of another size than the output
    // goes through `scaler`. False, with `output` untouched, when the
    // buffers are not NV12, a plane is out of the CPU's reach, or a base of
    // another size cannot be scaled.
    static bool compose(const PixelBuffer& base, const PixelBuffer& output, std::span<const PlanesPtr> overlays,
                        BaseScaler& scaler);
};

}  // namespace sorven
