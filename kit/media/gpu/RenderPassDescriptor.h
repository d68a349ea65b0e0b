// The colour attachments one render pass draws into, with what happens to
// each at the start (load action) and end (store action) of the pass. A
// value built by the encoding code before it opens a render encoder.
#pragma once

#include <memory>
#include <vector>

#include "kit/media/gpu/Texture.h"

namespace sorven::gpu {

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store };

struct ClearColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;  // the default clear is opaque black
};

struct RenderPassColorAttachment {
    std::shared_ptr<Texture> texture;
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::store;
    ClearColor clearColor;
};

struct RenderPassDescriptor {
    std::vector<RenderPassColorAttachment> colorAttachments;
};

}  // namespace sorven::gpu
