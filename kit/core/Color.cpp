#include "kit/core/Color.h"

#include <cctype>
#include <cstdio>

namespace sorven {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a hexadecimal number the way a text scanner does: leading white space
// skipped, an optional "0x", then as many hex digits as there are. Longer
// numbers wrap, which keeps their low digits (all a colour uses).
std::optional<std::uint64_t> scanHex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i, ++digits)
        value = (value << 4) | static_cast<std::uint64_t>(hexDigit(text[i]));
    if (digits == 0) return std::nullopt;
    return value;
}

}  // namespace

Color::Color(std::int64_t hex, double alpha)
    : red(static_cast<double>((hex >> 16) & 0xFF) / 255),
      green(static_cast<double>((hex >> 8) & 0xFF) / 255),
      blue(static_cast<double>(hex & 0xFF) / 255),
      alpha(alpha) {}

Color::Color(int hexRed, int hexGreen, int hexBlue, double alpha)
    : red(static_cast<double>(hexRed) / 255),
      green(static_cast<double>(hexGreen) / 255),
      blue(static_cast<double>(hexBlue) / 255),
      alpha(alpha) {}

Color::Color(std::string_view hex, double alpha) : Color(0.0, 0.0, 0.0, alpha) {
    if (auto color = fromHexText(hex, alpha)) {
        *this = *color;
    } else {
        std::fputs("Scan hex error\n", stdout);
        std::fflush(stdout);
    }
}

std::optional<Color> Color::fromHexText(std::string_view hex, double alpha) {
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    auto value = scanHex(hex);
    if (!value) return std::nullopt;
    return Color(static_cast<std::int64_t>(*value & 0xFFFFFF), alpha);
}

}  // namespace sorven
