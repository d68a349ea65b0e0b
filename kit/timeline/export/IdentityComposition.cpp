/*
 * Asks the pipeline once whether it would draw its input alone, then tests each picture against
 * the saved answer and output size without going back to the compositing queue.
 */
#include "kit/timeline/export/IdentityComposition.h"

#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/media/ColorDescription.h"

namespace sorven {

IdentityComposition IdentityComposition::of(ServerVideoPipeline& pipeline, bool analysesPictures) {
    IdentityComposition identity;
    identity.outputSize_ = pipeline.effectiveOutputSize();
    // The flag keeps its default of false here, so `keeps` refuses every picture.
    if (analysesPictures) return identity;
    // Scenes are applied on the compositing queue, and the framer and the
    // filters are read there.
    identity.drawsInputAlone_ = VideoPipeline::pipelineQueue().sync([&pipeline] {
        const auto& framer = pipeline.autoFramer();
        return pipeline.overlays().empty() && pipeline.filters().empty() && !framer.isEnabled &&
               framer.currentFrame == Rect::make(0, 0, 1, 1);
    });
    return identity;
}

bool IdentityComposition::keeps(const PixelBuffer& picture) const {
    // For a 1920x1080 output, a 1280x720 picture fails on size even when nothing is drawn over it.
    return drawsInputAlone_ && picture.pixelFormat() == PixelFormat::nv12FullRange &&
           picture.colorDescription() == ColorDescription{ColorRange::full, ColorMatrix::bt709} &&
           picture.size() == outputSize_;
}

}  // namespace sorven
