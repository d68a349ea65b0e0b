// What the image-layer editor asks of the main presenter: commit the edited
// list of image layers, close without committing, and the hint that a layer
// placed behind the person shows only once editing ends. Main loop.
#pragma once

#include <memory>
#include <vector>

#include "kit/scenes/OverlayImage.h"

namespace sorven {

class OverlayImageDelegate {
public:
    virtual ~OverlayImageDelegate() = default;
    virtual void updateImageOverlays(const std::vector<std::shared_ptr<OverlayImage>>& overlays) = 0;
    virtual void closeImageEditor() = 0;
    virtual void showImageBehindHint() = 0;
};

}  // namespace sorven
