// Small text helpers shared by the debug pages and the library: capitalising
// a label, cleaning a typed name before it becomes a file or folder name, and
// making sure a text ends in a given character.
#pragma once

#include <string>
#include <string_view>

namespace sorven {

// The first character in title case, the rest of the text untouched.
std::string capitalized(std::string_view text);

// The text trimmed of white space and line breaks at both ends, with every
// / : ? % * | " < > removed; inner spaces stay. Never gives a name that walks
// out of its folder ("." or "..") or that the file system cannot hold (NUL).
std::string sanitized(std::string_view text);

// The text when it already ends in `character`, otherwise the text with
// `character` appended (an empty text becomes `character`).
std::string ensureLastCharacter(std::string_view text, std::string_view character);

}  // namespace sorven
