// Four-character codes (selectors, classes, scopes, result codes) as the
// 32-bit numbers the plug-in interfaces compare, and back to text for logs
// and property dumps.
#pragma once

#include <cstdint>
#include <string>

namespace sorven::plugin {

constexpr std::uint32_t fourCC(const char (&text)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// The four characters when all are printable ASCII, else the number in hex.
inline std::string fourCCText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            static constexpr char digits[] = "0123456789abcdef";
            std::string hex = "0x";
            for (int s = 28; s >= 0; s -= 4) hex += digits[(code >> s) & 0xF];
            return hex;
        }
        text += c;
    }
    return text;
}

}  // namespace sorven::plugin
