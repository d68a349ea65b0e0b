/*
 * Builds and edits the records of text layers, keeping the values that are drawn (face name, size,
 * colour) in step with the control values the editor's widgets show. The font table is the shared
 * base: a stored option name leads through `storedFamily` to a row, and `face` picks that row's
 * name from the bold and italic flags. Each setter changes the record in one `update` call and
 * hands back analytics properties, or nothing when the stored font cannot be resolved. `cutMarks`
 * stands apart and is plain geometry.
 */
#include "app/composition/editors/model/TextLayerRules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sorven::editors {

namespace {

using T = ExpandableButtonType;

// The first row doubles as the fallback of `family` and the default font of `makeNew`, so
// reordering the table changes both. SignPainter repeats its regular face as its italic.
constexpr std::array<FontFamily, 6> families{{
    {T::textFontSFPro, "SF Pro", "SFPro-Regular", "SFPro-Bold_123", "SFPro-RegularItalic_123"},
    {T::textFontGeorgia, "Georgia", "Georgia", "Georgia-Bold", "Georgia-Italic"},
    {T::textFontRockwell, "Rockwell", "Rockwell-Regular", "Rockwell-Bold", "Rockwell-Italic"},
    {T::textFontFutura, "Futura", "Futura-Medium", "Futura-Bold", "Futura-MediumItalic"},
    {T::textFontAvenirNextCondensed, "Avenir Next Condensed", "AvenirNextCondensed-Medium", "AvenirNextCondensed-Bold",
     "AvenirNextCondensed-MediumItalic"},
    {T::textFontSignPainterHouseScript, "SignPainter HouseScript", "SignPainter-HouseScript",
     "SignPainter-HouseScriptSemibold", "SignPainter-HouseScript"},
}};

// Flags that were never set are reported as false.
AnalyticsProperties styleProperties(const OverlayText::Content& c) {
    return {{"bold", c.isBold.value_or(false)},
            {"italic", c.isItalic.value_or(false)},
            {"underline", c.isUnderlined.value_or(false)}};
}

}  // namespace

// The fields are copied one by one, so whatever else `top` holds, its text included, stays behind.
std::shared_ptr<OverlayText> TextLayerRules::makeNew(const std::shared_ptr<OverlayText>& top) {
    OverlayText::Content c;
    if (top) {
        const auto from = top->content();
        c.fontName = from.fontName;
        c.fontSize = from.fontSize;
        c.textColor = from.textColor;
        c.isMasked = from.isMasked;
        c.isBold = from.isBold;
        c.isItalic = from.isItalic;
        c.isUnderlined = from.isUnderlined;
        c.controlSizeValue = from.controlSizeValue;
        c.controlFontValue = from.controlFontValue;
        c.controlStyleValue = from.controlStyleValue;
        c.controlColorValue = from.controlColorValue;
        c.controlMaskValue = from.controlMaskValue;
    } else {
        // These defaults have to agree with each other: the bold face goes with `isBold` and the
        // `textBold` control value, and 100 on the colour control is the white of `defaultColor`.
        c.fontName = families[0].bold;
        c.fontSize = defaultSize;
        c.textColor = defaultColor;
        c.isMasked = false;
        c.isBold = true;
        c.isItalic = false;
        c.isUnderlined = false;
        c.controlSizeValue = defaultSize;
        c.controlFontValue = std::string(rawValue(T::textFontSFPro));
        c.controlStyleValue = std::string(rawValue(T::textBold));
        c.controlColorValue = 100;
        c.controlMaskValue = std::string(rawValue(T::maskForeground));
    }
    // Set after both branches, so a copied look still starts with the placeholder text and an
    // identifier of its own.
    c.text = newText;
    return std::make_shared<OverlayText>(makeUuidBytes(), std::move(c));
}

// The percentage is clamped, and NaN or an infinity gives black. The channel is truncated: 50
// gives 127.5, so 127, and the colour is 0x7F7F7F.
std::int64_t TextLayerRules::greyColor(double v) {
    const double fraction = std::isfinite(v) ? std::clamp(v / 100.0, 0.0, 1.0) : 0.0;
    const auto channel = static_cast<std::int64_t>(std::trunc(fraction * 255.0));
    return channel * 65536 + channel * 256 + channel;
}

// The reference points into the static table, so callers may keep it or its address.
const FontFamily& TextLayerRules::family(ExpandableButtonType option) {
    for (const auto& f : families)
        if (f.option == option) return f;
    return families[0];
}

// Null means that no name is stored or that `expandableButtonType` does not recognise it. The
// setters take it as the sign to leave the face alone.
const FontFamily* TextLayerRules::storedFamily(const std::optional<std::string>& raw) {
    if (!raw) return nullptr;
    const auto option = expandableButtonType(*raw);
    if (!option) return nullptr;
    return &family(*option);
}

// The table has no bold italic face, so bold wins when both flags are set. An unset flag counts as
// false.
std::string TextLayerRules::face(const FontFamily& family, const OverlayText::Content& c) {
    if (c.isBold.value_or(false)) return family.bold;
    if (c.isItalic.value_or(false)) return family.italic;
    return family.regular;
}

// The control keeps `v` as given while the colour comes from the clamped value: 150 stores 150
// beside 0xFFFFFF.
AnalyticsProperties TextLayerRules::setColor(OverlayText& layer, double v) {
    const std::int64_t color = greyColor(v);
    layer.update([&](OverlayText::Content& c) {
        c.textColor = color;
        c.controlColorValue = v;
    });
    return {{"hex", color}};
}

// The size is stored in either case; an unresolved font only leaves the face unchanged and
// suppresses the event.
std::optional<AnalyticsProperties> TextLayerRules::setSize(OverlayText& layer, double v) {
    bool changed = false;
    layer.update([&](OverlayText::Content& c) {
        c.fontSize = v;
        c.controlSizeValue = v;
        if (const auto* f = storedFamily(c.controlFontValue)) {
            c.fontName = face(*f, c);
            changed = true;
        }
    });
    if (!changed) return std::nullopt;
    return AnalyticsProperties{{"size", v}};
}

AnalyticsProperties TextLayerRules::setFont(OverlayText& layer, ExpandableButtonType option) {
    const FontFamily& f = family(option);
    layer.update([&](OverlayText::Content& c) {
        c.controlFontValue = std::string(rawValue(option));
        // The style flags survive a change of font: a bold layer switched to Georgia gets
        // "Georgia-Bold".
        c.fontName = face(f, c);
    });
    return {{"font", std::string(f.title)}};
}

std::optional<AnalyticsProperties> TextLayerRules::setStyle(OverlayText& layer, ExpandableButtonType option) {
    std::optional<AnalyticsProperties> properties;
    layer.update([&](OverlayText::Content& c) {
        c.controlStyleValue = std::string(rawValue(option));
        const FontFamily* f = storedFamily(c.controlFontValue);
        // Leaves only the lambda. The chosen style name is already stored, but flags and face stay
        // as they were and no event is returned.
        if (!f) return;
        // Cleared before the switch, so choosing any other style removes an underline.
        c.isUnderlined = false;
        switch (option) {
            case T::textBold: c.fontName = f->bold, c.isBold = true, c.isItalic = false; break;
            case T::textItalic: c.fontName = f->italic, c.isBold = false, c.isItalic = true; break;
            // Underline keeps the face and the bold and italic flags, so a bold layer becomes bold
            // and underlined.
            case T::textUnderline: c.isUnderlined = true; break;
            case T::textRegular: c.fontName = f->regular, c.isBold = false, c.isItalic = false; break;
            default: break;
        }
        properties = styleProperties(c);
    });
    return properties;
}

std::vector<Rect> TextLayerRules::cutMarks(const Rect& layer, Size<double> picture, double thickness) {
    std::vector<Rect> marks;
    // First the layer is clipped to the picture. In a 1920x1080 picture, a layer spanning x -40 to
    // 1960 and y 100 to 300 gets two bars 3 wide and 200 high, at x 0 and x 1917, both starting at
    // y 100.
    const double top = std::max(layer.minY(), 0.0), bottom = std::min(layer.maxY(), picture.height);
    const double left = std::max(layer.minX(), 0.0), right = std::min(layer.maxX(), picture.width);
    // A layer wholly outside the picture has no visible part for a bar to run along.
    if (bottom <= top || right <= left) return marks;
    // The comparisons are strict, so a layer that ends exactly on an edge gets no mark there.
    if (layer.minX() < 0) marks.push_back(Rect::make(0, top, thickness, bottom - top));
    if (layer.maxX() > picture.width)
        marks.push_back(Rect::make(picture.width - thickness, top, thickness, bottom - top));
    if (layer.minY() < 0) marks.push_back(Rect::make(left, 0, right - left, thickness));
    if (layer.maxY() > picture.height)
        marks.push_back(Rect::make(left, picture.height - thickness, right - left, thickness));
    return marks;
}

}  // namespace sorven::editors
