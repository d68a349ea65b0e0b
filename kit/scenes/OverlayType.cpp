/*
 * Maps each overlay kind to its JSON name and its two icon names through one constant table that
 * is indexed by the enum value. Reading goes the other way, scanning the table for a name and
 * turning the row number back into a kind.
 */
#include "kit/scenes/OverlayType.h"

namespace sorven {

namespace {

struct KindNames {
    std::string_view rawValue;
    std::string_view iconOn;
    std::string_view iconOff;
};

// Row order must follow the order of the Value enum: video is 4 and reads the fifth row. A kind
// without a row would index past the end.
constexpr std::array<KindNames, 5> kindNames = {{
    {"camera", "Icon-Canvas-Camera", "Icon-Canvas-No-Camera"},
    {"screen", "Icon-Canvas-Screen", "Icon-Canvas-No-Screen"},
    {"image", "Icon-Canvas-Image", "Icon-Canvas-No-Image"},
    {"text", "Icon-Canvas-Text", "Icon-Canvas-No-Text"},
    {"video", "Icon-Canvas-Video", "Icon-Canvas-No-Video"},
}};

}  // namespace

std::string_view OverlayType::rawValue() const { return kindNames[value_].rawValue; }

std::optional<OverlayType> OverlayType::fromRawValue(std::string_view rawValue) {
    // The match is exact, including case: "text" is found at index 3, while "Text" gives nothing.
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i].rawValue == rawValue) return OverlayType(static_cast<Value>(i));
    return std::nullopt;
}

const std::array<OverlayType, 5>& OverlayType::allCases() {
    static const std::array<OverlayType, 5> cases = {camera, screen, image, text, video};
    return cases;
}

std::string_view OverlayType::iconOnName() const { return kindNames[value_].iconOn; }
std::string_view OverlayType::iconOffName() const { return kindNames[value_].iconOff; }
SceneImages::ImagePtr OverlayType::iconOn() const { return SceneImages::named(iconOnName()); }
SceneImages::ImagePtr OverlayType::iconOff() const { return SceneImages::named(iconOffName()); }

}  // namespace sorven
