// An element of a theme's filter chain: one full-frame draw that reads the
// colour already in the attachment (framebuffer fetch) and writes the
// filtered colour in its place, over the four frame vertices bound once per
// pass at vertex buffer 0. Drawn in chain order on the compositing queue,
// only where the device lets fragment functions read the attachment.
#pragma once

#include "kit/compositing/Renderable.h"

namespace sorven {

class Filter : public Renderable {
public:
    void setVertexData(gpu::RenderCommandEncoder&) const override {}
};

// Whether filters can be drawn: the shared device lets fragment functions
// read the colour attachment and has the framebuffer-fetch extension.
bool filtersSupported();

// Seconds on the absolute (wall) clock, as the party animation measures them.
double absoluteTime();

}  // namespace sorven
