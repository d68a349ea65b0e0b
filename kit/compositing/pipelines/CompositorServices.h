// What a scene compositor (ServerVideoPipeline) takes from the process,
// handed in by whoever makes one: the composition roots hand the process's
// (`standard()`), a test may hand its own. Each part outlives the
// compositors made with it.
#pragma once

#include <functional>
#include <utility>

#include "kit/platform/Clock.h"

namespace sorven {

class GLTextureCache;
class OverlayPlaneCache;
class PipelineStateLibrary;

struct CompositorServices {
    // Where the GL road's pipeline states and overlay textures come from.
    // Each is asked for at a compositor's first GL frame, on the compositing
    // queue, so that making a compositor does not wait for the device to
    // start.
    class GpuParts {
    public:
        GpuParts(std::function<PipelineStateLibrary&()> stateLibrary, std::function<GLTextureCache&()> textureCache)
            : stateLibrary(std::move(stateLibrary)), textureCache(std::move(textureCache)) {}

        std::function<PipelineStateLibrary&()> stateLibrary;
        std::function<GLTextureCache&()> textureCache;
    };

    // Stamps the face and mask entries.
    const Clock& clock;
    // The YCbCr overlay pictures the CPU road blends.
    OverlayPlaneCache& planeCache;
    GpuParts gpu;

    // The host clock and the process's plane cache, pipeline states and
    // texture cache.
    static CompositorServices standard();
};

}  // namespace sorven
