/*
 * Draws a text layer with Pango and Cairo, or fades a picture, into a premultiplied RGBA image.
 * Text goes through checks of its content, font size and length, then layout, then a check of the
 * measured size before a surface is allocated; the finished surface is reordered into image bytes.
 * Layout and underline share one font description and one Pango context, so their measurements
 * agree. The picture path needs no drawing library and only scales bytes.
 */
#include "kit/scenes/render/OverlayRendering.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "kit/core/Log.h"
#include "kit/scenes/render/FontResolver.h"

namespace sorven {
namespace {

// The release function is a template argument, so the owning pointer stores no extra state, and a
// type released with the wrong function does not compile. unique_ptr skips the call for null.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

// g_object_unref and g_free take untyped pointers, so these wrappers supply the exact signature
// that Deleter's function argument requires.
void unrefContext(PangoContext* object) { g_object_unref(object); }
void unrefLayout(PangoLayout* object) { g_object_unref(object); }
void freeString(char* text) { g_free(text); }

// The bounds are fontconfig's own width constants, so a width between two of them goes to the
// wider class: 80 is above 75 but not above 87 and gives semi-condensed.
PangoStretch stretchOf(int fontconfigWidth) {
    if (fontconfigWidth <= 50) return PANGO_STRETCH_ULTRA_CONDENSED;
    if (fontconfigWidth <= 63) return PANGO_STRETCH_EXTRA_CONDENSED;
    if (fontconfigWidth <= 75) return PANGO_STRETCH_CONDENSED;
    if (fontconfigWidth <= 87) return PANGO_STRETCH_SEMI_CONDENSED;
    if (fontconfigWidth <= 100) return PANGO_STRETCH_NORMAL;
    if (fontconfigWidth <= 113) return PANGO_STRETCH_SEMI_EXPANDED;
    if (fontconfigWidth <= 125) return PANGO_STRETCH_EXPANDED;
    if (fontconfigWidth <= 150) return PANGO_STRETCH_EXTRA_EXPANDED;
    return PANGO_STRETCH_ULTRA_EXPANDED;
}

Owned<PangoFontDescription, pango_font_description_free> descriptionOf(const ResolvedFont& face, double pixels) {
    Owned<PangoFontDescription, pango_font_description_free> description(pango_font_description_new());
    pango_font_description_set_family(description.get(), face.family.c_str());
    // Pango's weights use the OpenType scale that ResolvedFont holds, so the number can be cast
    // without a table.
    pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(face.weight));
    pango_font_description_set_style(description.get(), face.slant == ResolvedFont::Slant::italic ? PANGO_STYLE_ITALIC
                                                        : face.slant == ResolvedFont::Slant::oblique
                                                            ? PANGO_STYLE_OBLIQUE
                                                            : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(description.get(), stretchOf(face.width));
    // An absolute size is in device units rather than points, which keeps the resolution out of
    // it. It is counted in PANGO_SCALE steps of 1/1024, so 24 pixels are passed as 24576.
    pango_font_description_set_absolute_size(description.get(), pixels * PANGO_SCALE);
    return description;
}

// Cairo's ARGB32 words (premultiplied) into the image's RGBA bytes.
void copyFromCairo(const std::uint8_t* source, int sourceStride, const Image& image) {
    for (int y = 0; y < image.height(); ++y) {
        // Source and target rows may be padded differently, so each row start is computed from
        // that side's own stride instead of running on from the previous row.
        const std::uint8_t* in = source + static_cast<std::size_t>(y) * sourceStride;
        std::uint8_t* out = image.mutablePixels() + static_cast<std::size_t>(y) * image.bytesPerRow();
        for (int x = 0; x < image.width(); ++x, in += 4, out += 4) {
            std::uint32_t word;
            std::memcpy(&word, in, 4);
            // The word is in native byte order with alpha in its top byte, so shifting gives the
            // same result on any machine: 0x80402010 is written as 40 20 10 80. No
            // unpremultiplying is needed, since both sides are premultiplied.
            out[0] = static_cast<std::uint8_t>(word >> 16);
            out[1] = static_cast<std::uint8_t>(word >> 8);
            out[2] = static_cast<std::uint8_t>(word);
            out[3] = static_cast<std::uint8_t>(word >> 24);
        }
    }
}

// One rule under each whole line. Pango's own underline is drawn run by run
// and leaves out runs of colour glyphs (emoji); the text's underline must
// not break there.
void underline(cairo_t* cr, PangoContext* context, PangoLayout* layout, const PangoFontDescription& description) {
    Owned<PangoFontMetrics, pango_font_metrics_unref> metrics(
        pango_context_get_metrics(context, &description, nullptr));
    // Pango measures this upward from the baseline, so it is negative below it, while Cairo's y
    // grows downward. Subtracting it later gives the rule's top edge: a baseline of 20 and a
    // position of -2 put it at 22.
    const double position = pango_font_metrics_get_underline_position(metrics.get()) / double(PANGO_SCALE);
    // At least one pixel thick, so small text does not get a faint, partly covered rule.
    const double thickness =
        std::max(1.0, pango_font_metrics_get_underline_thickness(metrics.get()) / double(PANGO_SCALE));
    Owned<PangoLayoutIter, pango_layout_iter_free> line(pango_layout_get_iter(layout));
    do {
        PangoRectangle extents{};
        pango_layout_iter_get_line_extents(line.get(), nullptr, &extents);
        // In a do-while loop, continue jumps to the condition, so an empty line gets no rule but
        // the iterator still advances.
        if (extents.width <= 0) continue;
        const double baseline = pango_layout_iter_get_baseline(line.get()) / double(PANGO_SCALE);
        cairo_rectangle(cr, extents.x / double(PANGO_SCALE), baseline - position, extents.width / double(PANGO_SCALE),
                        thickness);
    } while (pango_layout_iter_next_line(line.get()));
    // Fills the rectangles of all lines in one go, with the source colour the caller has set.
    cairo_fill(cr);
}

}  // namespace

std::optional<Image> renderToImage(const OverlayText::Content& content) {
    if (!content.text || !content.fontSize || !content.textColor) return std::nullopt;
    const double pixels = *content.fontSize;
    // The finiteness test is needed besides the range: NaN compares false with everything and
    // would pass both other conditions.
    if (!std::isfinite(pixels) || pixels <= 0 || pixels > Image::maxDimension) {
        Log::warning("Text layer font size out of range: " + nlohmann::json(pixels).dump());
        return std::nullopt;
    }
    if (content.text->size() > maxOverlayTextBytes) {
        Log::warning("Text layer text too long: " + std::to_string(content.text->size()) + " bytes");
        return std::nullopt;
    }
    // The text comes from scene files: never hand Pango invalid UTF-8.
    Owned<char, freeString> valid(g_utf8_make_valid(content.text->data(), static_cast<gssize>(content.text->size())));

    const auto face =
        FontResolver::resolve(content.fontName, content.isBold.value_or(false), content.isItalic.value_or(false));
    // The default font map is per thread, so drawings on different queues
    // never share Pango state.
    Owned<PangoContext, unrefContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    Owned<cairo_font_options_t, cairo_font_options_destroy> options(cairo_font_options_create());
    // Unhinted metrics: the size of a drawing follows the font size alone.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context.get(), options.get());
    pango_cairo_context_set_resolution(context.get(), 72.0);

    Owned<PangoLayout, unrefLayout> layout(pango_layout_new(context.get()));
    // Reads up to the terminating zero instead of using the original length, because repairing
    // invalid bytes can make the text longer.
    pango_layout_set_text(layout.get(), valid.get(), -1);
    // No width: lines are centred in the widest line.
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    const auto description = descriptionOf(face, pixels);
    pango_layout_set_font_description(layout.get(), description.get());
    // The logical box sets the image size, not the ink. Spaces and line height count, and ink that
    // reaches outside the box is cut off at the surface's edge.
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    if (logical.width <= 0 || logical.height <= 0) return std::nullopt;
    // Widening before multiplying matters: 50000 x 50000 is 2.5 billion, more than an int holds.
    // The casts cannot wrap, since both sides were just found to be positive.
    if (static_cast<std::size_t>(logical.width) * static_cast<std::size_t>(logical.height) > maxOverlayPixels ||
        logical.width > Image::maxDimension || logical.height > Image::maxDimension) {
        Log::warning("Text layer drawing too large: " + std::to_string(logical.width) + "x" +
                     std::to_string(logical.height));
        return std::nullopt;
    }

    Owned<cairo_surface_t, cairo_surface_destroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, logical.width, logical.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    {
        // This scope ends the Cairo context before the surface's bytes are read.
        Owned<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
        // Bits above the low 24 are dropped. 0xFF8000, for example, splits into 255, 128 and 0,
        // giving Cairo about 1.0, 0.502 and 0.0.
        const auto rgb = static_cast<std::uint64_t>(*content.textColor) & 0xFFFFFFu;
        cairo_set_source_rgb(cr.get(), ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
        // The logical box need not start at the layout's origin, so its corner is moved to the
        // surface's corner. The underline relies on this same shift, as it draws in layout
        // coordinates.
        cairo_translate(cr.get(), -logical.x, -logical.y);
        cairo_move_to(cr.get(), 0, 0);
        // The Pango context was made before there was a surface, so it takes over the Cairo
        // context's transformation and target here.
        pango_cairo_update_context(cr.get(), context.get());
        pango_cairo_show_layout(cr.get(), layout.get());
        if (content.isUnderlined.value_or(false)) underline(cr.get(), context.get(), layout.get(), *description);
    }
    // Cairo must complete pending drawing before its pixel memory is read directly.
    cairo_surface_flush(surface.get());
    auto image = Image::create(logical.width, logical.height);
    if (!image) return std::nullopt;
    copyFromCairo(cairo_image_surface_get_data(surface.get()), cairo_image_surface_get_stride(surface.get()), *image);
    return image;
}

std::optional<Image> renderToImage(const Image* picture, std::optional<double> opacity) {
    if (!picture) return std::nullopt;
    // NaN has to be caught before the clamp, which would let it through. Infinite values need no
    // such care and end at 0 or 1.
    const double alpha = opacity && !std::isnan(*opacity) ? std::clamp(*opacity, 0.0, 1.0) : 1.0;
    if (alpha == 1.0) return *picture;
    auto faded = Image::create(picture->width(), picture->height());
    if (!faded) return std::nullopt;
    // Premultiplied: fading scales colour and alpha alike.
    const auto scale = static_cast<unsigned>(std::lround(alpha * 256.0));
    for (int y = 0; y < picture->height(); ++y) {
        const std::uint8_t* in = picture->pixels() + static_cast<std::size_t>(y) * picture->bytesPerRow();
        std::uint8_t* out = faded->mutablePixels() + static_cast<std::size_t>(y) * faded->bytesPerRow();
        // Fixed point, with 256 standing for 1 and 128 added to round: at opacity 0.5 the scale is
        // 128, and 255 becomes (32640 + 128) >> 8 = 128. The result cannot exceed 255, and since
        // all four channels are scaled alike, no colour grows past its alpha.
        for (int i = 0; i < picture->width() * 4; ++i) out[i] = static_cast<std::uint8_t>((in[i] * scale + 128) >> 8);
    }
    return faded;
}

}  // namespace sorven
