/*
 * Maps each look to its raw name and its cover name through one table indexed by the enum value:
 * rawValue and coverImageName are plain lookups, and fromRawValue searches the same rows. toJson
 * uses the lookup and fromJson the search, so what one writes the other reads back. coverImage
 * hands the cover name on to SceneImages.
 */
#include "kit/scenes/Theme.h"

#include <string>

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"

namespace sorven {

namespace {

struct ThemeNames {
    std::string_view rawValue;
    std::optional<std::string_view> cover;
};

// Rows must stay in the order of Theme::Value, since the enum value is the index: losAngeles is 3
// and finds the fourth row, "Los Angeles". A row out of place would give a look another's name, in
// JSON too.
constexpr std::array<ThemeNames, 15> themeNames = {{
    {"Neutral", "cover-None"},
    {"Lisboa", "cover-Lisboa"},
    {"Berlin", "cover-Berlin"},
    {"Los Angeles", "cover-LosAngeles"},
    {"Stockholm", "cover-Stockholm"},
    {"Fiji", "cover-Fiji"},
    {"Tokyo", "cover-Tokyo"},
    {"Barcelona", "cover-Barcelona"},
    {"Auckland", "cover-Auckland"},
    {"Paris", "cover-Paris"},
    {"Reykjavik", "cover-Reykjavik"},
    {"Singapore", "cover-Singapore"},
    {"Tallinn", "cover-Tallinn"},
    {"Dallas", "cover-Dallas"},
    {"Party", std::nullopt},
}};

}  // namespace

std::string_view Theme::rawValue() const { return themeNames[value_].rawValue; }

std::optional<Theme> Theme::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < themeNames.size(); ++i)
        if (themeNames[i].rawValue == rawValue) return Theme(static_cast<Value>(i));
    return std::nullopt;
}

const std::array<Theme, 15>& Theme::allCases() {
    static const std::array<Theme, 15> cases = [] {
        std::array<Theme, 15> list{};
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = Theme(static_cast<Value>(i));
        return list;
    }();
    return cases;
}

// The order differs from the enum's, so it cannot be taken from allCases; a new look is offered
// only once it is added here.
std::vector<Theme> Theme::themesInDrawer() {
    return {Theme::neutral,   Theme::reykjavik, Theme::paris,      Theme::stockholm, Theme::lisboa,
            Theme::berlin,    Theme::tallinn,   Theme::singapore,  Theme::tokyo,     Theme::fiji,
            Theme::barcelona, Theme::auckland,  Theme::losAngeles, Theme::dallas};
}

std::optional<std::string_view> Theme::coverImageName() const { return themeNames[value_].cover; }

SceneImages::ImagePtr Theme::coverImage() const {
    const auto name = coverImageName();
    if (!name) return nullptr;
    return SceneImages::named(*name);
}

nlohmann::json Theme::toJson() const { return std::string(rawValue()); }

Theme Theme::fromJson(const nlohmann::json& value, const JsonCodingPath& at) {
    const auto text = JsonReader::stringValue(value, at);
    if (auto theme = fromRawValue(text)) return *theme;
    throw at.dataCorrupted("Cannot initialize Theme from invalid String value " + text);
}

}  // namespace sorven
