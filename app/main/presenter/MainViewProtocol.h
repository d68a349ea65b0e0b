// What the main presenter asks of the canvas view: the panels over the
// canvas, the toolbar's states, toasts, the timeline area, the scenes strip
// and the live preview of the program picture. The view only draws and
// forwards; it decides nothing about scenes.
//
// The presenter holds the view weakly and skips every call once it is gone.
// Everything is called on the main loop, except the picture sink, which
// the program picture reaches from the thread that composed it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/presenter/MainPresenterProtocol.h"
#include "app/model/shared/TimelineViewProtocol.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Clock.h"
#include "kit/scenes/AutoFrameSettings.h"
#include "kit/scenes/Camera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"
#include "kit/scenes/Scene.h"
#include "kit/scenes/Theme.h"
#include "kit/timeline/Clip.h"

namespace sorven::mainscreen {

// The scenes strip below the canvas.
class ScenesDrawerProtocol {
public:
    virtual ~ScenesDrawerProtocol() = default;
    // The scene drawn as selected while live.
    virtual void setSelectedLiveScene(const std::shared_ptr<Scene>& scene) = 0;
    // Rebuilds the tiles from the current project's scenes and selects its current scene.
    virtual void reloadScenes() = 0;
    // Replaces that scene's tile (matched by id).
    virtual void reloadScene(const std::shared_ptr<Scene>& scene) = 0;
    // Shows the sources of a clip instead of the project's scenes.
    virtual void showSources(const ClipPtr& clip) = 0;
};

// The expandable controls of the canvas toolbar.
enum class CanvasControl { autoFrameFraming, autoFrameSpeed, autoFrameZoom };

// Hands one picture to a live preview. Safe from any thread and never
// blocking: a preview shows the newest picture and drops the ones it could
// not show in time. Stays safe to call after the view has gone.
using ProgramPictureSink = std::function<void(const SampleBuffer&)>;

class MainViewProtocol {
public:
    virtual ~MainViewProtocol() = default;

    // The view owns its presenter; set once by the module's assembly.
    virtual void setPresenter(std::shared_ptr<MainPresenterProtocol> presenter) = 0;
    // Builds the view's content and then calls the presenter's `viewDidLoad`.
    virtual void loadView() = 0;

    // --- Outlets -----------------------------------------------------------
    virtual ProgramPictureSink programPictureSink() = 0;
    virtual ScenesDrawerProtocol& scenesDrawer() = 0;
    // Null while the view has no timeline.
    virtual TimelineViewProtocol* timelineView() = 0;

    // --- Panels over the canvas -------------------------------------------
    virtual void showCameraDrawer(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                  const std::optional<Camera>& selected) = 0;
    virtual void hideCameraDrawer() = 0;
    // The open camera drawer's cameras afresh; nothing while it is closed.
    virtual void reloadCameraDrawer(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                    const std::optional<Camera>& selected) = 0;
    // `shown` runs once the editor is on screen.
    virtual void showImageEditor(const std::vector<std::shared_ptr<OverlayImage>>& overlays,
                                 std::function<void()> shown) = 0;
    virtual void hideImageEditor() = 0;
    virtual void showTextEditor(const std::vector<std::shared_ptr<OverlayText>>& overlays,
                                std::function<void()> shown) = 0;
    virtual void hideTextEditor() = 0;
    virtual void showFilterDrawer(const std::vector<Theme>& themes, const Theme& selected) = 0;
    virtual void hideFilterDrawer() = 0;
    virtual void showScreenShareDrawer() = 0;
    virtual void hideScreenShareDrawer() = 0;
    // The add-to-scene menu of an empty scene, faded in or out.
    virtual void setAddToSceneHidden(bool hidden) = 0;
    virtual void setAddButtonsSelected(bool camera, bool image, bool text) = 0;

    // --- Canvas toolbar -----------------------------------------------------
    virtual void showCanvasMenu() = 0;
    virtual void hideCanvasMenu() = 0;
    virtual void scheduleCanvasMenuHide(Duration after) = 0;
    virtual void collapseExpandableControls(std::optional<CanvasControl> except) = 0;
    virtual void showCameraControls() = 0;
    virtual void hideCameraControls() = 0;
    virtual void updateLayerIndicators(bool camera, bool screen, bool image, bool text, bool filter) = 0;
    virtual void updateAutoFramingControls(bool isAutoFraming, const AutoFrameSettings& settings) = 0;
    virtual void enableAutoFramingAdjustments() = 0;
    virtual void disableAutoFramingAdjustments() = 0;
    virtual void showAutoFrameUnavailable() = 0;
    virtual void enableBlurButton() = 0;
    virtual void disableBlurButton(const std::string& reason) = 0;
    virtual void setBlurButtonOn() = 0;
    virtual void setBlurButtonOff() = 0;
    virtual void enableFilterButton() = 0;
    virtual void disableFilterButton() = 0;

    // --- Canvas -------------------------------------------------------------
    virtual void showGrid() = 0;
    // Fades the grid out.
    virtual void hideGrid() = 0;
    virtual void flashCanvas() = 0;
    virtual void setSnapshotButtonHidden(bool hidden) = 0;
    virtual void showToast(const std::string& title, const std::optional<std::string>& subtitle,
                           const std::optional<std::string>& leftImage, const std::optional<std::string>& rightImage,
                           Duration duration) = 0;
    // The export toast; `progress` is the text after the title ("42%").
    virtual void showProgressToast(const std::string& title, const std::optional<std::string>& progress) = 0;
    // The export ended: its toast, when one shows, fades out and goes.
    virtual void dismissProgressToast() {}

    // --- Timeline area ------------------------------------------------------
    virtual void showTimeline() = 0;
    virtual void hideTimeline() = 0;
    // Whole seconds of the recording under way; 0 when none.
    virtual int recordingDurationSeconds() const = 0;
};

}  // namespace sorven::mainscreen
