/*
 * Answers name, title and icon lookups from one compile-time table: by enumerator through direct
 * indexing, by stored name through a linear search. The indexing holds only while the rows follow
 * the enum's declaration order, which a static_assert checks. A second table ranks the text fonts,
 * and availableFonts() filters it with the caller's face test or, without an argument, with one
 * that asks FontResolver. The returned views point into string literals and stay valid for the
 * whole run.
 */
#include "app/model/canvas/ExpandableButtonType.h"

#include <algorithm>
#include <array>

#include "kit/scenes/render/FontResolver.h"

namespace sorven {
namespace {

struct Entry {
    ExpandableButtonType type;
    std::string_view raw;
    std::string_view title;
    std::string_view image;
};

using T = ExpandableButtonType;
// A new option needs its row at the enumerator's own position and both array sizes raised. The
// check below covers the rows, not an enumerator that has none.
constexpr std::array<Entry, 25> entries{{
    {T::imageReplace, "imageReplace", "Replace", "Icon-Image-Replace"},
    {T::textAlignment, "textAlignment", "Alignment", "Icon-Text-Alignment-Center"},
    {T::textFontAvenirNextCondensed, "textFontAvenirNextCondensed", "Avenir Next Condensed",
     "Icon-Text-Font-AvenirNextCondensedBold"},
    {T::textFontFutura, "textFontFutura", "Futura", "Icon-Text-Font-FuturaBold"},
    {T::textFontGeorgia, "textFontGeorgia", "Georgia", "Icon-Text-Font-GeorgiaBold"},
    {T::textFontRockwell, "textFontRockwell", "Rockwell", "Icon-Text-Font-RockwellBold"},
    {T::textFontSFPro, "textFontSFPro", "SF Pro", "Icon-Text-Font-SFProBold"},
    {T::textFontSignPainterHouseScript, "textFontSignPainterHouseScript", "SignPainter HouseScript",
     "Icon-Text-Font-SignPainterHouseScriptSemibold"},
    {T::textSize, "textSize", "Medium", "Icon-Text-Size"},
    {T::textBold, "textBold", "Bold", "Icon-Text-Bold"},
    {T::textRegular, "textRegular", "Regular", "Icon-Text-Regular"},
    {T::textItalic, "textItalic", "Italic", "Icon-Text-Italic"},
    {T::textUnderline, "textUnderline", "Underline", "Icon-Text-Underline"},
    {T::autoFramingOff, "autoFramingOff", "Off", "Icon-AutoFraming-Off"},
    {T::autoFramingLeft, "autoFramingLeft", "Left", "Icon-AutoFraming-Left"},
    {T::autoFramingCenter, "autoFramingCenter", "Center", "Icon-AutoFraming-Center"},
    {T::autoFramingRight, "autoFramingRight", "Right", "Icon-AutoFraming-Right"},
    {T::autoFramingSpeedSlow, "autoFramingSpeedSlow", "Slow", "Icon-AutoFraming-Slow"},
    {T::autoFramingSpeedMedium, "autoFramingSpeedMedium", "Medium", "Icon-AutoFraming-Medium"},
    {T::autoFramingSpeedFast, "autoFramingSpeedFast", "Fast", "Icon-AutoFraming-Fast"},
    {T::maskForeground, "maskForeground", "Foreground", "Icon-Mask-Foreground"},
    {T::maskBackground, "maskBackground", "Background", "Icon-Mask-Background"},
    {T::orderNone, "orderNone", "Front / Back", "Icon-No-Order"},
    {T::orderFront, "orderFront", "Bring to front", "Icon-Order-Front"},
    {T::orderBack, "orderBack", "Send to back", "Icon-Order-Back"},
}};

// Built from the table, so the listed order cannot drift from the rows.
constexpr std::array<ExpandableButtonType, 25> allTypes = [] {
    std::array<ExpandableButtonType, 25> types{};
    for (std::size_t i = 0; i < entries.size(); ++i) types[i] = entries[i].type;
    return types;
}();

// The enumerator's value is the row number; there is no search and no range check.
const Entry& entry(ExpandableButtonType type) { return entries[static_cast<std::size_t>(type)]; }

// The font options in the order of preference, each with its bold face.
struct FontCandidate {
    ExpandableButtonType type;
    const char* boldFace;
};
// The order here is the order offered to the user.
constexpr std::array<FontCandidate, 6> fontCandidates{{
    {T::textFontSFPro, "SFPro-Bold_123"},
    {T::textFontGeorgia, "Georgia-Bold"},
    {T::textFontRockwell, "Rockwell-Bold"},
    {T::textFontFutura, "Futura-Bold"},
    {T::textFontAvenirNextCondensed, "AvenirNextCondensed-Bold"},
    {T::textFontSignPainterHouseScript, "SignPainter-HouseScriptSemibold"},
}};

}  // namespace

// Swapping the rows of textBold (9) and textRegular (10) stops the build. So does a missing row,
// which leaves a zeroed last entry whose type is 0, not 24.
static_assert([] {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (static_cast<std::size_t>(entries[i].type) != i) return false;
    return true;
}());

std::span<const ExpandableButtonType> allExpandableButtonTypes() { return allTypes; }

std::string_view rawValue(ExpandableButtonType type) { return entry(type).raw; }

std::optional<ExpandableButtonType> expandableButtonType(std::string_view raw) {
    for (const Entry& e : entries)
        if (e.raw == raw) return e.type;
    return std::nullopt;
}

ExpandableButtonTitleAndImage titleAndImage(ExpandableButtonType type) {
    return {entry(type).title, entry(type).image};
}

std::vector<ExpandableButtonType> availableFonts(const std::function<bool(const std::string&)>& hasFace) {
    std::vector<ExpandableButtonType> fonts;
    for (const FontCandidate& candidate : fontCandidates)
        if (hasFace(candidate.boldFace)) fonts.push_back(candidate.type);
    // The system font's option is offered even when its face is not found, which keeps the list
    // from being empty. With only Georgia and Futura installed the result is SF Pro, Georgia,
    // Futura; the search avoids listing SF Pro twice.
    if (std::find(fonts.begin(), fonts.end(), T::textFontSFPro) == fonts.end())
        fonts.insert(fonts.begin(), T::textFontSFPro);
    return fonts;
}

std::vector<ExpandableButtonType> availableFonts() {
    // fontconfig's own matching would offer a substitute for any name; only
    // the face of exactly that PostScript name counts.
    return availableFonts([](const std::string& postscriptName) {
        // No face at all counts as not installed, and so does one found under a different name.
        const auto face = FontResolver::installedFace(postscriptName);
        return face && face->postscriptName == postscriptName;
    });
}

}  // namespace sorven
