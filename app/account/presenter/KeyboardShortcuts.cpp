/*
 * Converts between stored shortcuts, desktop modifier states and X key symbols, and keeps
 * shortcuts as small JSON texts in the defaults store. Loading fetches the text and hands it to
 * decode, which accepts only keys the table knows and the four modifier bits; storing goes through
 * encode or removes the entry. One constant table serves both directions of the key lookup, and no
 * state is kept between calls.
 */
#include "app/account/presenter/KeyboardShortcuts.h"

#include <nlohmann/json.hpp>

#include "kit/platform/DefaultsStore.h"

namespace sorven::account::shortcuts {

namespace {

// One row of the key table. Both lookups scan from the top, so if a code or symbol were repeated,
// its first row would win.
struct KeyEntry {
    int keyCode;
    std::uint32_t keySymbol;
};

// Classic virtual key codes (ANSI layout) against X key symbols.
constexpr KeyEntry keyTable[] = {
    {0x00, 'a'},    {0x0B, 'b'},    {0x08, 'c'},    {0x02, 'd'},    {0x0E, 'e'},    {0x03, 'f'},
    {0x05, 'g'},    {0x04, 'h'},    {0x22, 'i'},    {0x26, 'j'},    {0x28, 'k'},    {0x25, 'l'},
    {0x2E, 'm'},    {0x2D, 'n'},    {0x1F, 'o'},    {0x23, 'p'},    {0x0C, 'q'},    {0x0F, 'r'},
    {0x01, 's'},    {0x11, 't'},    {0x20, 'u'},    {0x09, 'v'},    {0x0D, 'w'},    {0x07, 'x'},
    {0x10, 'y'},    {0x06, 'z'},    {0x1D, '0'},    {0x12, '1'},    {0x13, '2'},    {0x14, '3'},
    {0x15, '4'},    {0x17, '5'},    {0x16, '6'},    {0x1A, '7'},    {0x1C, '8'},    {0x19, '9'},
    {0x1B, '-'},    {0x18, '='},    {0x21, '['},    {0x1E, ']'},    {0x2A, '\\'},   {0x29, ';'},
    {0x27, '\''},   {0x2B, ','},    {0x2F, '.'},    {0x2C, '/'},    {0x32, '`'},    {0x31, ' '},
    {0x24, 0xff0d},                                                                                  // Return
    {0x30, 0xff09},                                                                                  // Tab
    {0x33, 0xff08},                                                                                  // BackSpace
    {0x35, 0xff1b},                                                                                  // Escape
    {0x75, 0xffff},                                                                                  // Delete
    {0x73, 0xff50},                                                                                  // Home
    {0x7B, 0xff51},                                                                                  // Left
    {0x7E, 0xff52},                                                                                  // Up
    {0x7C, 0xff53},                                                                                  // Right
    {0x7D, 0xff54},                                                                                  // Down
    {0x74, 0xff55},                                                                                  // Page Up
    {0x79, 0xff56},                                                                                  // Page Down
    {0x77, 0xff57},                                                                                  // End
    {0x7A, 0xffbe}, {0x78, 0xffbf}, {0x63, 0xffc0}, {0x76, 0xffc1}, {0x60, 0xffc2}, {0x61, 0xffc3},  // F1–F6
    {0x62, 0xffc4}, {0x64, 0xffc5}, {0x65, 0xffc6}, {0x6D, 0xffc7}, {0x67, 0xffc8}, {0x6F, 0xffc9},  // F7–F12
    {0x52, 0xffb0}, {0x53, 0xffb1}, {0x54, 0xffb2}, {0x55, 0xffb3}, {0x56, 0xffb4},                  // keypad 0–4
    {0x57, 0xffb5}, {0x58, 0xffb6}, {0x59, 0xffb7}, {0x5B, 0xffb8}, {0x5C, 0xffb9},                  // keypad 5–9
};

// The mask decode checks against: 256 + 512 + 2048 + 4096 = 6912. The bit 1024 lies between them
// and is not part of it.
constexpr int allModifiers = commandKey | shiftKey | optionKey | controlKey;

}  // namespace

// The table is static, so the reference stays valid for the whole run. Names count from zero and
// labels from one: "selectScene0" is Scene #1. A name is also part of the storage key, so renaming
// one would leave shortcuts saved under the old name unread.
const std::array<ShortcutRow, 12>& rows() {
    static constexpr std::array<ShortcutRow, 12> table{{
        {"selectScene0", "Switch to Scene #1:"},
        {"selectScene1", "Switch to Scene #2:"},
        {"selectScene2", "Switch to Scene #3:"},
        {"selectScene3", "Switch to Scene #4:"},
        {"selectScene4", "Switch to Scene #5:"},
        {"selectScene5", "Switch to Scene #6:"},
        {"selectScene6", "Switch to Scene #7:"},
        {"selectScene7", "Switch to Scene #8:"},
        {"selectScene8", "Switch to Scene #9:"},
        {"selectScene9", "Switch to Scene #10:"},
        {"previousScene", "Previous Scene:"},
        {"nextScene", "Next Scene:"},
    }};
    return table;
}

// Each key has a bit of its own, so the sum can be taken apart again: Ctrl with Shift gives 256 |
// 512 = 768.
int modifierFlags(DesktopModifiers m) {
    return (m.control ? commandKey : 0) | (m.shift ? shiftKey : 0) | (m.alt ? optionKey : 0) |
           (m.super ? controlKey : 0);
}

// The values are given by position, in the struct's order control, alt, shift, super. All four are
// bools, so a swapped pair would still compile. Bits outside the four are ignored.
DesktopModifiers desktopModifiers(int flags) {
    return DesktopModifiers{(flags & commandKey) != 0, (flags & optionKey) != 0, (flags & shiftKey) != 0,
                            (flags & controlKey) != 0};
}

// Code 0 is a real key, the letter a, so an unknown code is told by an empty optional and not by
// zero.
std::optional<std::uint32_t> keySymbol(int code) {
    for (const auto& entry : keyTable)
        if (entry.keyCode == code) return entry.keySymbol;
    return std::nullopt;
}

// Upper-case letters are folded first, as the table holds lower case: 'A' (65) becomes 97, which
// is 'a'. Other shifted symbols are not folded, so '!' finds nothing. The two sets of digits stay
// apart: '1' gives 0x12, keypad 1 gives 0x53.
std::optional<int> keyCode(std::uint32_t symbol) {
    if (symbol >= 'A' && symbol <= 'Z') symbol += 'a' - 'A';
    for (const auto& entry : keyTable)
        if (entry.keySymbol == symbol) return entry.keyCode;
    return std::nullopt;
}

std::optional<StoredShortcut> decode(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next check.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto code = json.find("carbonKeyCode");
    const auto flags = json.find("carbonModifiers");
    // A number written with a fraction, such as 8.0, is not an integer here and is refused.
    if (code == json.end() || flags == json.end() || !code->is_number_integer() || !flags->is_number_integer())
        return std::nullopt;
    // Read as 64 bits so that the range is checked before narrowing: 4294967304 cut to 32 bits
    // would pass as key 8.
    const auto keyCode = code->get<std::int64_t>();
    const auto modifiers = flags->get<std::int64_t>();
    // The range check comes first and makes the cast lossless; the lookup then refuses gaps in the
    // table, such as 0x0A.
    if (keyCode < 0 || keyCode > 0xFF || !keySymbol(static_cast<int>(keyCode))) return std::nullopt;
    // Any bit left after masking refuses the value: 768 leaves 0 and passes, 1024 leaves 1024 and
    // fails. Zero passes too, so a key without modifiers is a valid shortcut.
    if (modifiers < 0 || (modifiers & ~std::int64_t{allModifiers}) != 0) return std::nullopt;
    return StoredShortcut{static_cast<int>(keyCode), static_cast<int>(modifiers)};
}

// Gives text such as {"carbonKeyCode":8,"carbonModifiers":256}. Nothing is checked here; a key or
// modifier that decode refuses would be written but not read back.
std::string encode(StoredShortcut shortcut) {
    return nlohmann::json{{"carbonKeyCode", shortcut.keyCode}, {"carbonModifiers", shortcut.modifiers}}.dump();
}

// A missing entry, a value that is not a text and a text decode refuses all give the same empty
// result.
std::optional<StoredShortcut> load(const DefaultsStore& store, const std::string& name) {
    const auto value = store.object(keyPrefix + name);
    if (!value || !value->json.is_string()) return std::nullopt;
    return decode(value->json.get<std::string>());
}

void store(DefaultsStore& store, const std::string& name, std::optional<StoredShortcut> shortcut) {
    if (shortcut)
        store.setString(keyPrefix + name, encode(*shortcut));
    else
        store.removeObject(keyPrefix + name);
}

}  // namespace sorven::account::shortcuts
