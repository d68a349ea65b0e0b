// A colour as red, green, blue and alpha components from 0 to 1, the library's
// stand-in for the toolkit's colour type (the library links no UI toolkit),
// built from a 0xRRGGBB integer (how a text overlay stores its colour) or
// from hexadecimal text. The user interface's named colours are its own.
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

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace sorven
