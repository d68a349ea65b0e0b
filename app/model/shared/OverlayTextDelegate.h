// What the text-layer editor asks of the main presenter: commit the edited
// list of text layers, close without committing, and the behind-the-person
// hint. Main loop.
#pragma once

#include <memory>
#include <vector>

#include "kit/scenes/OverlayText.h"

namespace sorven {

class OverlayTextDelegate {
public:
    virtual ~OverlayTextDelegate() = default;
    virtual void updateTextOverlays(const std::vector<std::shared_ptr<OverlayText>>& overlays) = 0;
    virtual void closeTextEditor() = 0;
    virtual void showTextBehindHint() = 0;
};

}  // namespace sorven
