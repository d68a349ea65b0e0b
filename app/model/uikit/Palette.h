// The user interface's named colours, each looked up once, by name, in the
// shipped palette (see ColorPalette). Views read their colours from here and
// never write a colour value of their own.
#pragma once

#include "kit/core/Color.h"

namespace sorven {

struct Palette {
    static const Color& background1();
    static const Color& background2();
    static const Color& brand1();
    static const Color& brand2();
    static const Color& brand3();
    static const Color& destructive();
    static const Color& foreground1();
    static const Color& foreground2();
    static const Color& hintableButtonBackground();
    static const Color& overlayDark();
    static const Color& overlayWhite();
    static const Color& secondaryButtonBackground();
    static const Color& warning();
};

}  // namespace sorven
