/*
 * Edits UTF-8 text by decoding code points only at its ends, where whole characters matter, and
 * handling the rest as bytes.
 */
#include "kit/core/helpers/TextHelpers.h"

#include <locale.h>
#include <wctype.h>

#include "kit/core/helpers/Utf8.h"

namespace sorven {

namespace {

// Case mapping that does not depend on the process's locale, which a host
// program of the plug-ins may have set to anything.
char32_t titlecase(char32_t cp) {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (!locale) return (cp >= U'a' && cp <= U'z') ? cp - U'a' + U'A' : cp;
    // Title case differs from upper case for digraphs such as U+01C6; where the C library offers
    // no such mapping, upper case is used.
    static const wctrans_t toTitle = wctrans_l("totitle", locale);
    const wint_t mapped =
        toTitle ? towctrans_l(static_cast<wint_t>(cp), toTitle, locale) : towupper_l(static_cast<wint_t>(cp), locale);
    return static_cast<char32_t>(mapped);
}

constexpr std::string_view forbiddenInNames = "/:?%*|\"<>";

}  // namespace

std::string capitalized(std::string_view text) {
    const utf8::CodePoint head = utf8::first(text);
    if (head.length == 0) return {};
    // A head that decodes as the replacement character is left alone, so the original bytes are
    // kept instead of being re-encoded.
    if (head.value == utf8::replacementCharacter) return std::string(text);
    return utf8::encode(titlecase(head.value)) + std::string(text.substr(head.length));
}

std::string sanitized(std::string_view text) {
    for (auto cp = utf8::first(text); cp.length && utf8::isWhitespaceOrNewline(cp.value); cp = utf8::first(text))
        text.remove_prefix(cp.length);
    for (auto cp = utf8::last(text); cp.length && utf8::isWhitespaceOrNewline(cp.value); cp = utf8::last(text))
        text.remove_suffix(cp.length);
    std::string out;
    out.reserve(text.size());
    // Going byte by byte cannot split a character: the forbidden ones are ASCII, and no byte of a
    // multi-byte UTF-8 sequence is.
    for (char c : text) {
        if (c == '\0' || forbiddenInNames.find(c) != std::string_view::npos) continue;
        out += c;
    }
    // Tested after the removal, which can itself produce these names: ".:." has just become "..".
    if (out == "." || out == "..") out.clear();
    return out;
}

std::string ensureLastCharacter(std::string_view text, std::string_view character) {
    std::string out(text);
    if (out.empty() || !out.ends_with(character)) out += character;
    return out;
}

}  // namespace sorven
