/*
 * Lends a packed 32-bit buffer's pixels to Cairo for the length of one callback. Buffers already
 * in Cairo's byte order are handed over directly; ARGB ones are reordered into a scratch picture,
 * drawn on and reordered back under a single write lock. The surface and context end with the
 * call, so the callback must not keep them.
 */
#include "kit/media/PixelBufferDrawing.h"

#include <cstdint>
#include <vector>

namespace sorven {

namespace {

// Swaps between bytes A,R,G,B and Cairo's little-endian words (bytes B,G,R,A).
void swapArgbAndCairo(const std::uint8_t* from, std::uint8_t* to, int width) {
    // Reversing four bytes is its own inverse, so the same loop serves both directions. Only the
    // order changes: alpha is not multiplied in or out.
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
        to[0] = from[3];
        to[1] = from[2];
        to[2] = from[1];
        to[3] = from[0];
    }
}

void drawOn(std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
            const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(bytesPerRow));
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_t* context = cairo_create(surface);
        if (cairo_status(context) == CAIRO_STATUS_SUCCESS) draw(context);
        cairo_destroy(context);
        // Cairo may hold back drawing until a flush; the pixels are read or unlocked right after
        // this function.
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
}

}  // namespace

void modifyWithContext(const PixelBuffer& pixelBuffer, const std::function<void(cairo_t*)>& draw) {
    std::uint8_t* pixels = pixelBuffer.mutableBaseAddress();
    if (!pixels || !draw) return;
    const int width = pixelBuffer.width();
    const int height = pixelBuffer.height();
    const std::size_t bytesPerRow = pixelBuffer.bytesPerRow();
    // Cairo accepts only row lengths that are multiples of 4 for this format.
    if (bytesPerRow % 4 != 0) return;
    if (pixelBuffer.pixelFormat() == PixelFormat::bgra) {
        const auto lock = pixelBuffer.lock(false);
        drawOn(pixels, width, height, bytesPerRow, draw);
        return;
    }
    if (pixelBuffer.pixelFormat() != PixelFormat::argb32) return;
    const auto lock = pixelBuffer.lock(false);
    const std::size_t cairoRow = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> scratch(cairoRow * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        swapArgbAndCairo(pixels + y * bytesPerRow, scratch.data() + y * cairoRow, width);
    }
    drawOn(scratch.data(), width, height, cairoRow, draw);
    for (int y = 0; y < height; ++y) {
        // Writes back just `width` pixels a row, leaving the buffer's row padding alone.
        swapArgbAndCairo(scratch.data() + y * cairoRow, pixels + y * bytesPerRow, width);
    }
}

}  // namespace sorven
