// The text layer editor's own rules over its records: the new layer and
// its defaults, the grey colour, the text size, the font families with
// their faces, the style options, and which face a record is drawn with.
// Pure functions over the records; the editor fits and places the field
// afterwards. Main loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/canvas/ExpandableButtonType.h"
#include "kit/account/AnalyticsClient.h"
#include "kit/core/Rect.h"
#include "kit/scenes/OverlayText.h"

namespace sorven::editors {

struct FontFamily {
    ExpandableButtonType option;
    const char* title;
    const char* regular;
    const char* bold;
    const char* italic;
};

struct TextLayerRules {
    static constexpr const char* newText = "Type here...";
    static constexpr double defaultSize = 200;
    static constexpr double minSize = 32;
    static constexpr double maxSize = 700;
    static constexpr std::int64_t defaultColor = 0xFFFFFF;

    // A new layer: "Type here...", no position; the look copied from `top`
    // when there is one, else the defaults (SF Pro bold, 200, white).
    static std::shared_ptr<OverlayText> makeNew(const std::shared_ptr<OverlayText>& top);

    // The grey at `v` percent from black to white, as 0xRRGGBB.
    static std::int64_t greyColor(double v);

    // The family of a font option; SF Pro for any other option.
    static const FontFamily& family(ExpandableButtonType option);
    // The family named by a stored raw option name; nothing when it names no font.
    static const FontFamily* storedFamily(const std::optional<std::string>& raw);
    // The record's face in `family`: bold, else italic, else regular.
    static std::string face(const FontFamily& family, const OverlayText::Content& content);

    // Each returns the event's properties, or nothing when no event is due.
    static AnalyticsProperties setColor(OverlayText& layer, double v);
    static std::optional<AnalyticsProperties> setSize(OverlayText& layer, double v);
    static AnalyticsProperties setFont(OverlayText& layer, ExpandableButtonType option);
    static std::optional<AnalyticsProperties> setStyle(OverlayText& layer, ExpandableButtonType option);

    // A layer is drawn one line per line of its text, at its size: one
    // wider or taller than the picture is cut where it crosses the
    // picture's edges. The marks that show the editor's user where: a bar
    // `thickness` thick along each edge the layer crosses, as long as the
    // part of the layer against it. None for a layer inside the picture.
    static constexpr double cutMarkThickness = 3;
    static std::vector<Rect> cutMarks(const Rect& layer, Size<double> picture, double thickness = cutMarkThickness);
};

}  // namespace sorven::editors
