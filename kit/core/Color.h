// A colour as red, green, blue and alpha components from 0 to 1, the library's
// stand-in for the toolkit's colour type (the library links no UI toolkit),
// with the ways the user interface builds colours: from a 0xRRGGBB integer
// (how a text overlay stores its colour), from hexadecimal text, and the
// named colours of the palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorven {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr Color() = default;
    constexpr Color(double red, double green, double blue, double alpha)
        : red(red), green(green), blue(blue), alpha(alpha) {}
    // Bits 16-23 red, 8-15 green, 0-7 blue; higher bits are ignored.
    Color(std::int64_t hex, double alpha);
    // Each component 0-255.
    Color(int hexRed, int hexGreen, int hexBlue, double alpha);
    // "#RRGGBB" or "RRGGBB" (longer values give their last six digits). Text
    // that holds no hexadecimal number gives black with `alpha` and writes
    // "Scan hex error" to standard output.
    Color(std::string_view hex, double alpha);

    // The colour of hexadecimal text, or nothing when none can be read; quiet,
    // for callers that report the failure their own way.
    static std::optional<Color> fromHexText(std::string_view hex, double alpha);

    // The palette: looked up once each, by name, in the shipped palette.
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

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace sorven
