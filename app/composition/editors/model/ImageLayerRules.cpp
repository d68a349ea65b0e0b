/*
 * Builds and edits image layer records, making each change inside an update of the layer's
 * content. Frames are worked out in widget coordinates and pass through EditorGeometry before they
 * are stored as a quad. A picture's shown size is optional; without it, Replace and Scale still
 * record their other values but leave the position alone.
 */
#include "app/composition/editors/model/ImageLayerRules.h"

#include <cmath>

namespace sorven::editors {

// The first entry joins the extensions of all the entries after it, so a new extension belongs
// both there and in its family's entry.
std::vector<std::string> ImageLayerRules::pickerNameFilters() {
    return {
        "Images (*.png *.jpg *.jpeg *.tif *.tiff *.webp *.bmp *.heic *.heif *.pdf *.dng *.cr2 *.cr3 *.nef *.arw "
        "*.orf *.rw2 *.raf)",
        "PNG (*.png)",
        "JPEG (*.jpg *.jpeg)",
        "TIFF (*.tif *.tiff)",
        "WebP (*.webp)",
        "BMP (*.bmp)",
        "HEIC/HEIF (*.heic *.heif)",
        "PDF (*.pdf)",
        "Camera raw (*.dng *.cr2 *.cr3 *.nef *.arw *.orf *.rw2 *.raf)"};
}

// 37.5 becomes 38 and gives 0.38; anything from 0 to below 0.5 gives 0.
double ImageLayerRules::scaleFactor(double sliderValue) { return std::round(sliderValue) / 100.0; }

std::shared_ptr<OverlayImage> ImageLayerRules::newOverlay(const std::string& imageName,
                                                          const std::optional<Size<double>>& shown,
                                                          const Size<double>& preview) {
    auto layer = std::make_shared<OverlayImage>();
    const Size<double> size = shown.value_or(Size<double>{});
    layer->update([&](OverlayImage::Content& c) {
        c.imageName = imageName;
        c.opacity = 1.0;
        c.isMasked = false;
        c.position = quadForFrame(centredFrame(size, preview), preview);
    });
    return layer;
}

std::shared_ptr<OverlayImage> ImageLayerRules::replaced(const OverlayImage& old, const std::string& imageName,
                                                        const std::optional<Size<double>>& shown,
                                                        const Size<double>& preview) {
    // The copy brings along the opacity, mask and slider values; `old` itself stays unchanged.
    auto layer = old.copyLayer();
    layer->update([&](OverlayImage::Content& c) {
        c.imageName = imageName;
        if (!shown) return;
        // The bottom-left corner stays where it was; the picture grows up and right.
        const Rect oldFrame = frameForQuad(c.position, preview);
        // With y growing downwards the bottom edge is the larger y. An old frame at y 200 and 150
        // high ends at 350, so a picture 250 high starts at y 100.
        const double bottom = oldFrame.minY() + oldFrame.height();
        c.position =
            quadForFrame(Rect::make(oldFrame.minX(), bottom - shown->height, shown->width, shown->height), preview);
    });
    return layer;
}

void ImageLayerRules::scale(OverlayImage& layer, double sliderValue, const std::optional<Size<double>>& shown,
                            const Size<double>& preview) {
    layer.update([&](OverlayImage::Content& c) {
        // The slider's own value is kept unrounded, and also when the picture has no size.
        c.controlRatioValue = sliderValue;
        if (!shown) return;
        const double k = scaleFactor(sliderValue);
        // The factor applies to the picture's shown size, not to the current frame, so repeated
        // slider moves don't compound: 400x300 at 50 is 200x150 whatever came before.
        c.position = resizedAboutCentre(c.position, {shown->width * k, shown->height * k}, preview);
    });
}

void ImageLayerRules::setOpacity(OverlayImage& layer, double sliderValue) {
    layer.update([&](OverlayImage::Content& c) {
        c.opacity = sliderValue / 100.0;
        c.controlOpacityValue = sliderValue;
    });
}

}  // namespace sorven::editors
