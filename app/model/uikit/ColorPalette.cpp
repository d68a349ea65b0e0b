/*
 * Builds a table from colour name to colour in two passes: the constructor copies in the built-in
 * colours, then replaces each one for which the JSON file has a usable entry. The search for the
 * file goes by existence alone, so a damaged file in the first place is not passed over for the
 * second; its content is judged only in the constructor. Lookups afterwards just read the table.
 */
#include "app/model/uikit/ColorPalette.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/core/Log.h"
#include "kit/core/helpers/LoadedImage.h"

namespace sorven {

namespace {

const std::filesystem::path kRelativePath = std::filesystem::path("share") / "sorven" / "palette.json";

// An entry is {"hex": "#RRGGBB", "alpha": 0..1}; alpha defaults to 1.
std::optional<Color> readEntry(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto hex = entry.find("hex");
    if (hex == entry.end() || !hex->is_string()) return std::nullopt;
    double alpha = 1;
    if (auto a = entry.find("alpha"); a != entry.end()) {
        // An alpha of the wrong type rejects the whole entry, its hex value included; only an
        // absent alpha means 1.
        if (!a->is_number()) return std::nullopt;
        alpha = a->get<double>();
    }
    return Color::fromHexText(hex->get<std::string>(), alpha);
}

}  // namespace

const std::vector<std::pair<std::string, Color>>& ColorPalette::builtIn() {
    static const std::vector<std::pair<std::string, Color>> colors{
        {"Background 1", Color(0x1E1E22, 1)},
        {"Background 2", Color(0x2A2A30, 1)},
        {"Brand 1", Color(0x5B5BF0, 1)},
        {"Brand 2", Color(0x3A3A46, 1)},
        {"Brand 3", Color(0x2EC4B6, 1)},
        {"Destructive", Color(0xE5484D, 1)},
        {"Foreground 1", Color(0xFFFFFF, 1)},
        {"Foreground 2", Color(0xA1A1AA, 1)},
        {"Hintable Button Background", Color(0x33333B, 1)},
        {"Overlay Dark", Color(0x000000, 0.6)},
        {"Overlay White", Color(0xFFFFFF, 0.85)},
        {"Secondary Button Background", Color(0x3F3F48, 1)},
        {"Warning", Color(0xF5A524, 1)},
    };
    return colors;
}

std::filesystem::path ColorPalette::paletteFile() {
    // Passing an error code keeps the existence checks from throwing; a check that fails counts as
    // not found.
    std::error_code ec;
    if (auto dir = loadedImageDirectory(); !dir.empty()) {
        // Goes up one level from the binary's folder: /opt/app/bin leads to
        // /opt/app/share/sorven/palette.json.
        auto beside = dir.parent_path() / kRelativePath;
        if (std::filesystem::exists(beside, ec)) return beside;
    }
    auto installed = std::filesystem::path(SORVEN_INSTALL_PREFIX) / kRelativePath;
    if (std::filesystem::exists(installed, ec)) return installed;
    return {};
}

ColorPalette::ColorPalette(const std::filesystem::path& file) {
    // Filling the table first fixes the set of names and gives each a colour, so the early returns
    // below leave a complete palette.
    for (const auto& [name, color] : builtIn()) colors_.emplace(name, color);

    nlohmann::json json;
    if (file.empty()) {
        Log::warning("Colour palette \"palette.json\" not found; using the built-in colours", true);
        return;
    }
    // A file that cannot be opened leaves the value null, and a syntax error gives a discarded
    // value instead of an exception; neither is an object, so the next check catches both.
    if (std::ifstream in(file); in) json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        Log::warning("Colour palette " + file.string() + " is unreadable; using the built-in colours", true);
        return;
    }
    // Goes through the known names rather than the file's, so extra entries in the file are
    // ignored.
    for (auto& [name, color] : colors_) {
        auto entry = json.find(name);
        auto read = entry == json.end() ? std::nullopt : readEntry(*entry);
        if (read)
            color = *read;
        else
            Log::warning("Colour palette has no usable \"" + name + "\"; using the built-in colour", true);
    }
}

Color ColorPalette::color(std::string_view name) const {
    auto it = colors_.find(name);
    return it == colors_.end() ? Color(0.0, 0.0, 0.0, 1.0) : it->second;
}

}  // namespace sorven
