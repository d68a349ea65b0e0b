#include "kit/media/PixelFormat.h"

#include <cstdio>

namespace sorven {

std::string fourCharCodeText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            return hex;
        }
        text.push_back(c);
    }
    return text;
}

const PixelFormatLayout* pixelFormatLayout(PixelFormat format) {
    static constexpr PixelFormatLayout nv12{2, true, {{{1, 0, 0}, {2, 1, 1}, {0, 0, 0}}}};
    static constexpr PixelFormatLayout bgra{1, false, {{{4, 0, 0}, {0, 0, 0}, {0, 0, 0}}}};
    switch (format) {
        case PixelFormat::nv12FullRange:
        case PixelFormat::nv12VideoRange: return &nv12;
        case PixelFormat::bgra: return &bgra;
    }
    return nullptr;
}

}  // namespace sorven
