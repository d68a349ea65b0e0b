// The twelve global scene shortcuts: their names and row labels, and how a
// recorded shortcut is stored. Each is one entry of the defaults store under
// `keyPrefix` + name, whose value is a text holding
// {"carbonKeyCode": <virtual key code>, "carbonModifiers": <flags>}: the
// classic desktop encoding, so a settings file reads the same everywhere.
// A name without an entry has no shortcut.
//
// Key codes (the classic virtual key codes of the ANSI layout) map to X
// key symbols through the table in KeyboardShortcuts.cpp: letters A–Z,
// digits 0–9 of the main row and of the keypad, F1–F12, Return, Tab,
// Space, Backspace, Escape, Delete, the arrows, Home, End, Page Up, Page
// Down and the punctuation keys - = [ ] \ ; ' , . / `.
//
// Modifiers: Ctrl stands for Command (256), Shift is Shift (512), Alt is
// Option (2048) and Super is Control (4096), so the key a user presses for
// the everyday modifier is the one the stored form calls the everyday one.
//
// Plain functions and values; the store is safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorven {
class DefaultsStore;
}

namespace sorven::account {

struct ShortcutRow {
    const char* name;
    const char* label;
};

struct StoredShortcut {
    int keyCode = 0;
    int modifiers = 0;
    bool operator==(const StoredShortcut&) const = default;
};

// Which of the desktop's modifier keys are held.
struct DesktopModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    bool operator==(const DesktopModifiers&) const = default;
};

namespace shortcuts {

inline constexpr const char* keyPrefix = "KeyboardShortcuts_";
inline constexpr int commandKey = 256;
inline constexpr int shiftKey = 512;
inline constexpr int optionKey = 2048;
inline constexpr int controlKey = 4096;

// In the order of the window's rows.
const std::array<ShortcutRow, 12>& rows();

int modifierFlags(DesktopModifiers modifiers);
DesktopModifiers desktopModifiers(int flags);
// The X key symbol (lower case for letters) of a key code, and back.
std::optional<std::uint32_t> keySymbol(int keyCode);
std::optional<int> keyCode(std::uint32_t keySymbol);

// The stored text; nothing for text that is not the stored form (or names
// a key outside the table, or modifiers outside the four).
std::optional<StoredShortcut> decode(std::string_view text);
std::string encode(StoredShortcut shortcut);

std::optional<StoredShortcut> load(const DefaultsStore& store, const std::string& name);
// Nothing removes the entry.
void store(DefaultsStore& store, const std::string& name, std::optional<StoredShortcut> shortcut);

}  // namespace shortcuts

}  // namespace sorven::account
