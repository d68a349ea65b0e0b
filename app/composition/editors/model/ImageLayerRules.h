// The image layer editor's own rules over its records: a new layer from a
// copied picture, Replace, Scale and Opacity, the picture size limits and
// the file types the picker offers. Pure functions over the records; the
// editor passes the shown size of the layer's picture (nothing while the
// layer has none) and the preview size. Main loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/composition/editors/model/EditorGeometry.h"
#include "kit/scenes/OverlayImage.h"

namespace sorven::editors {

struct ImageLayerRules {
    // Pictures larger than this on both sides are refused.
    static constexpr std::int64_t maxPictureSide = 16384;
    // Decoding never needs more than this many megabytes: a picture is
    // decoded scaled to the output's 1920x1080 cap.
    static constexpr int decodeAllocationLimitMB = 256;
    static constexpr const char* pickerTitle = "Select Image";
    // The name filters the file picker offers, one per supported family.
    static std::vector<std::string> pickerNameFilters();

    static bool isTooLarge(std::int64_t width, std::int64_t height) {
        return width > maxPictureSide && height > maxPictureSide;
    }

    // The Scale slider's value as a factor: rounded, halves away from zero, over 100.
    static double scaleFactor(double sliderValue);

    // A layer for a picture copied into "Media" as `imageName`, full
    // opacity, in front of the person, centred at its shown size (when the
    // picture could be read).
    static std::shared_ptr<OverlayImage> newOverlay(const std::string& imageName,
                                                    const std::optional<Size<double>>& shown,
                                                    const Size<double>& preview);

    // The replacement of `old` by the picture `imageName`: a fresh id, the
    // old controls, the old frame's bottom-left corner and the new shown size.
    static std::shared_ptr<OverlayImage> replaced(const OverlayImage& old, const std::string& imageName,
                                                  const std::optional<Size<double>>& shown,
                                                  const Size<double>& preview);

    // Scale: the shown size times the factor about the current centre.
    static void scale(OverlayImage& layer, double sliderValue, const std::optional<Size<double>>& shown,
                      const Size<double>& preview);
    static void setOpacity(OverlayImage& layer, double sliderValue);
};

}  // namespace sorven::editors
