/*
 * Defines one accessor per named colour through a macro. The first call of an accessor looks its
 * name up in the shared palette and keeps a copy, so later calls skip the search and a palette
 * file edited while the program runs has no effect.
 */
#include "app/model/uikit/Palette.h"

#include "app/model/uikit/ColorPalette.h"

namespace sorven {

namespace {

// The shipped palette, read when the first named colour is asked for.
const ColorPalette& shipped() {
    // Never deleted, so destructors that run at exit can still ask for a colour. The static is
    // initialised once even when threads race, so the file is read only once.
    static const auto* palette = new ColorPalette(ColorPalette::paletteFile());
    return *palette;
}

}  // namespace

// The name is matched at run time: a misspelt one still compiles and gives opaque black.
#define SORVEN_PALETTE_COLOR(member, name)                \
    const Color& Palette::member() {                      \
        static const Color color = shipped().color(name); \
        return color;                                     \
    }

SORVEN_PALETTE_COLOR(background1, "Background 1")
SORVEN_PALETTE_COLOR(background2, "Background 2")
SORVEN_PALETTE_COLOR(brand1, "Brand 1")
SORVEN_PALETTE_COLOR(brand2, "Brand 2")
SORVEN_PALETTE_COLOR(brand3, "Brand 3")
SORVEN_PALETTE_COLOR(destructive, "Destructive")
SORVEN_PALETTE_COLOR(foreground1, "Foreground 1")
SORVEN_PALETTE_COLOR(foreground2, "Foreground 2")
SORVEN_PALETTE_COLOR(hintableButtonBackground, "Hintable Button Background")
SORVEN_PALETTE_COLOR(overlayDark, "Overlay Dark")
SORVEN_PALETTE_COLOR(overlayWhite, "Overlay White")
SORVEN_PALETTE_COLOR(secondaryButtonBackground, "Secondary Button Background")
SORVEN_PALETTE_COLOR(warning, "Warning")

#undef SORVEN_PALETTE_COLOR

}  // namespace sorven
