// The named colours of the user interface, read from the shipped
// "palette.json" (beside the running binary or library in
// ../share/sorven/, then under the install prefix). The palette must never
// stop a program: a missing or unreadable file, or a missing entry, falls
// back to the built-in value of that colour and says so in the log.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/Color.h"

namespace sorven {

class ColorPalette {
public:
    explicit ColorPalette(const std::filesystem::path& file);

    // The colour of a palette name ("Brand 1"); a name the palette does not
    // know gives opaque black.
    Color color(std::string_view name) const;

    // Where the shipped palette is looked for; empty when neither place has it.
    static std::filesystem::path paletteFile();
    // The thirteen names with the values used when the file lacks them.
    static const std::vector<std::pair<std::string, Color>>& builtIn();

private:
    std::map<std::string, Color, std::less<>> colors_;
};

}  // namespace sorven
