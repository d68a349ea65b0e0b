// Drawing into pixel buffers with Cairo: the drawing context of a packed
// 32-bit buffer. Kept apart from PixelBuffer.h so only code that draws sees
// Cairo's header. Stateless; the caller is the buffer's one writer.
#pragma once

#include <cairo.h>

#include <functional>

#include "kit/media/PixelBuffer.h"

namespace sorven {

// Calls `draw` with a Cairo context over the buffer's pixels and returns
// after it has drawn, with the buffer locked for writing throughout.
// 'BGRA' buffers are drawn in place (Cairo's own premultiplied layout);
// 32-bit ARGB buffers (bytes alpha, red, green, blue) through a converted
// copy written back afterwards. The origin is the top-left corner, y down, 1
// unit a pixel. Other formats, or pixels the CPU cannot reach: `draw` is not
// called.
void modifyWithContext(const PixelBuffer& pixelBuffer, const std::function<void(cairo_t*)>& draw);

}  // namespace sorven
