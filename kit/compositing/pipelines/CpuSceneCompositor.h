// The scene compositor's CPU road for plain frames (CompositorChoice.h):
// the base picture copied once into the output and each overlay's YCbCr
// planes (OverlayPlanes.h, made once by the overlay cache's YCbCr side)
// blended into it in drawing order, luma per pixel and chroma per 2 x 2
// block, touching only the rows and columns each overlay covers. Nothing is
// converted to RGB: the picture stays in the base's own range.
//
// Runs on the compositing queue, which owns the plane cache; the rows are
// plain loops the compiler vectorises.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "kit/compositing/pipelines/OverlayQuads.h"
#include "kit/compositing/textures/OverlayPlaneCache.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

class CpuSceneCompositor {
public:
    using PlanesPtr = OverlayPlaneCache::PlanesPtr;

    // The planes of every entry that has a picture, in drawing order, for
    // an output of `outputSize` in `range`. Entries are placed as the GL
    // compositor places their quads.
    static std::vector<PlanesPtr> overlayPlanes(std::span<const OverlayEntry> entries, Size<std::int64_t> outputSize,
                                                ColorRange range, OverlayPlaneCache& cache);

    // `base` into `output` (both NV12 of one size; the same buffer composes
    // in place), then the overlays over it. False, with `output` untouched,
    // when the buffers do not match or a plane is out of the CPU's reach.
    static bool compose(const PixelBuffer& base, const PixelBuffer& output, std::span<const PlanesPtr> overlays);
};

}  // namespace sorven
