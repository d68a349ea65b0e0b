/*
 * Splits UTF-8 into code points by hand, with no locale or library tables. The forward decoder
 * does the real checking, and validation and reading from either end all build on it, so they
 * agree on what is malformed. Its zero length is the failure signal inside the file; the two
 * readers turn it into a one-byte replacement, so a caller that strips the returned length always
 * moves on.
 */
#include "kit/core/helpers/Utf8.h"

namespace sorven::utf8 {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the well-formed sequence that starts at `text[0]`, or gives a
// zero length when it is malformed, truncated or overlong.
CodePoint decodeAt(std::string_view text) {
    // The text must not be empty here; callers test that first.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t value;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!isContinuation(byte)) return {};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length. C0 AF decodes to 0x2F, below the two-byte minimum 0x80, so
    // it is refused as overlong.
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, length};
}

}  // namespace

bool isValid(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto length = decodeAt(bytes).length;
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

CodePoint first(std::string_view text) {
    if (text.empty()) return {};
    const CodePoint cp = decodeAt(text);
    return cp.length ? cp : CodePoint{replacementCharacter, 1};
}

CodePoint last(std::string_view text) {
    if (text.empty()) return {};
    std::size_t start = text.size() - 1;
    const std::size_t lowest = text.size() >= 4 ? text.size() - 4 : 0;
    while (start > lowest && isContinuation(static_cast<unsigned char>(text[start]))) --start;
    const CodePoint cp = decodeAt(text.substr(start));
    // The sequence must end exactly at the text's end. For "a" followed by a stray 0x80 the scan
    // backs up to "a", whose length 1 leaves a byte over, so only the stray byte is reported.
    if (cp.length && start + cp.length == text.size()) return cp;
    return {replacementCharacter, 1};
}

std::string encode(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

bool isWhitespaceOrNewline(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace sorven::utf8
