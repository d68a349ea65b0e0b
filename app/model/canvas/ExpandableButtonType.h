// The options the canvas toolbar's and the layer editors' pickers offer:
// each has a stored name (its case name, compared exactly), a title and the
// name of its icon. Also the text-font options this system can draw.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorven {

enum class ExpandableButtonType {
    imageReplace,
    textAlignment,
    textFontAvenirNextCondensed,
    textFontFutura,
    textFontGeorgia,
    textFontRockwell,
    textFontSFPro,
    textFontSignPainterHouseScript,
    textSize,
    textBold,
    textRegular,
    textItalic,
    textUnderline,
    autoFramingOff,
    autoFramingLeft,
    autoFramingCenter,
    autoFramingRight,
    autoFramingSpeedSlow,
    autoFramingSpeedMedium,
    autoFramingSpeedFast,
    maskForeground,
    maskBackground,
    orderNone,
    orderFront,
    orderBack,
};

struct ExpandableButtonTitleAndImage {
    std::string_view title;
    std::string_view imageName;
};

// Every option, in declaration order.
std::span<const ExpandableButtonType> allExpandableButtonTypes();

std::string_view rawValue(ExpandableButtonType type);
// The option whose name is exactly `raw`; nothing for any other text.
std::optional<ExpandableButtonType> expandableButtonType(std::string_view raw);
ExpandableButtonTitleAndImage titleAndImage(ExpandableButtonType type);

// The font options whose bold face is installed, in the order of preference,
// always led by the system font's option (never empty). `hasFace` answers
// whether a face of that exact PostScript name is installed.
std::vector<ExpandableButtonType> availableFonts(const std::function<bool(const std::string&)>& hasFace);
// The same, asking fontconfig.
std::vector<ExpandableButtonType> availableFonts();

}  // namespace sorven
