// Reading UTF-8 text one code point at a time from either end, for the text
// helpers that look at a name's first or last characters. Malformed bytes
// decode one at a time as U+FFFD so a bad name never stops a scan midway.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorven::utf8 {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes it takes in the text; 0 when the text is empty
};

inline constexpr char32_t replacementCharacter = 0xFFFD;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF): what text must be before it is stored or sent.
bool isValid(std::string_view bytes);

CodePoint first(std::string_view text);
CodePoint last(std::string_view text);
std::string encode(char32_t codePoint);

// Unicode White_Space, line breaks included.
bool isWhitespaceOrNewline(char32_t codePoint);

// Characters with a numeric value in Unicode (digits of every script,
// superscripts, fractions, Roman numerals, CJK numerals).
bool isNumeric(char32_t codePoint);

}  // namespace sorven::utf8
