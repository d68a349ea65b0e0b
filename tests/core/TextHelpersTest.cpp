/*
 * Checks three string helpers on UTF-8 text: upper-casing the first character, cleaning a file
 * name and making sure of a final character. The tables mix plain text with empty, multi-byte and
 * malformed input.
 */
#include "kit/core/helpers/TextHelpers.h"

#include <gtest/gtest.h>

using namespace sorven;

TEST(TextHelpers, CapitalizedChangesOnlyTheFirstCharacter) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"network", "Network"},
        {"fPS counter", "FPS counter"},
        {"already Upper", "Already Upper"},
        {"", ""},
        {"1st", "1st"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // été → Été
        {"\xC7\x86ungla", "\xC7\x85ungla"},          // the dž digraph takes its title case form
        {"\xFFxyz", "\xFFxyz"},                      // a malformed first byte is left alone
    };
    for (const auto& c : cases) EXPECT_EQ(capitalized(c.in), c.out) << c.in;
}

TEST(TextHelpers, SanitizedCleansANameForTheFileSystem) {
    // "." and ".." name directories, so a result of just these becomes empty, while "..." stays.
    // "../../etc" loses only its slashes and keeps four dots. The explicit length 3 is needed for
    // the embedded NUL, where the literal would otherwise end.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {" My: File?* ", "My File"},
        {"a/b", "ab"},
        {"   \n\t", ""},
        {"\xC2\xA0"
         "Clip\xE2\x80\xA8",
         "Clip"},  // no-break space and line separator trimmed
        {"in  side", "in  side"},
        {"%|\"<>x", "x"},
        {"..", ""},
        {" . ", ""},
        {"../../etc", "....etc"},
        {std::string("a\0b", 3), "ab"},
        {"...", "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitized(c.in), c.out) << c.in;
}

TEST(TextHelpers, EnsureLastCharacterAppendsOnlyWhenMissing) {
    EXPECT_EQ(ensureLastCharacter("abc", "/"), "abc/");
    EXPECT_EQ(ensureLastCharacter("abc/", "/"), "abc/");
    EXPECT_EQ(ensureLastCharacter("", "/"), "/");
    // The last character is two bytes long and must be added or recognised as a whole.
    EXPECT_EQ(ensureLastCharacter("caf", "\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(ensureLastCharacter("caf\xC3\xA9", "\xC3\xA9"), "caf\xC3\xA9");
}
