/*
 * Gathers the process-wide clock, overlay plane cache and GPU parts for a compositor; the two GPU
 * parts go in as functions, so building the struct starts neither of them.
 */
#include "kit/compositing/pipelines/CompositorServices.h"

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/compositing/textures/GLTextureCache.h"
#include "kit/compositing/textures/OverlayPlaneCache.h"

namespace sorven {

CompositorServices CompositorServices::standard() {
    return CompositorServices{
        .clock = HostClock::shared(),
        .planeCache = OverlayPlaneCache::shared(),
        .gpu = GpuParts([]() -> PipelineStateLibrary& { return PipelineStateLibrary::shared(); },
                        []() -> GLTextureCache& { return GLTextureCache::shared(); }),
    };
}

}  // namespace sorven
