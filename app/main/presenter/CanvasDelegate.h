// What the canvas and its toolbar ask of the main presenter besides the
// scene operations: the pointer entering, leaving and pressing the canvas,
// the toolbar buttons, automatic framing, the snapshot, the three
// application-wide switches and the notices the view asks for. Main loop.
#pragma once

#include <optional>

#include "kit/scenes/AutoFrameSettings.h"

namespace sorven::mainscreen {

class CanvasDelegate {
public:
    virtual ~CanvasDelegate() = default;

    virtual void mouseEnteredCanvas() = 0;
    virtual void mouseExitedCanvas() = 0;
    virtual void mouseDownCanvas() = 0;

    virtual void buttonCanvasCameraClicked() = 0;
    virtual void buttonCanvasScreenClicked() = 0;
    virtual void buttonCanvasImageClicked() = 0;
    virtual void buttonCanvasTextClicked() = 0;
    virtual void buttonCanvasBlurClicked() = 0;
    virtual void buttonCanvasFilterClicked() = 0;
    virtual void buttonCanvasSnapshotClicked() = 0;

    // Nothing: automatic framing off.
    virtual void selectAutoFramingMode(std::optional<AutoFrameSettings::Framing> framing) = 0;
    virtual void selectAutoFramingSpeed(AutoFrameSettings::Speed speed) = 0;
    virtual void setAutoFramingZoom(double zoom) = 0;

    virtual void toggleCameraGrid() = 0;
    virtual void toggleWatermark() = 0;
    virtual void toggleAlwaysOnTop() = 0;
    virtual void showScreenRecordingPermissionDialog() = 0;
};

}  // namespace sorven::mainscreen
