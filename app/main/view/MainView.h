// The main screen's view: the canvas with the live preview and the toolbar
// laid over it, the panels the presenter opens on the canvas (drawers,
// layer editors, the grid), the snapshot flash and the two toasts; below
// the canvas the scenes strip and the timeline area, which grows the
// window when it appears. The strip, the drawers and the editors belong to
// other screens: the shell hands them in (CanvasPanels), and this view
// only places them. It decides nothing: user actions go to the
// presenter (its CanvasDelegate side, when it has one), and the presenter
// says what to show. Once loaded it holds the application's key filter
// (MainViewKeyboard), which turns the window's shortcuts into the same
// presenter calls, with the panels this view has open.
//
// GUI thread (the main loop's), except the picture sink. The canvas
// menu's delayed hide and the toasts' dismissals run on the executor it is
// given: the main loop in the application, a virtual clock in tests.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/main/presenter/MainKeyboardShortcuts.h"
#include "app/main/presenter/MainViewProtocol.h"
#include "app/main/view/CanvasPanels.h"
#include "app/main/view/MainViewKeyboard.h"
#include "app/model/uikit/EdgePinning.h"
#include "app/uikit/ToastView.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Timer.h"

namespace sorven {
class CustomButton;
class CustomView;
class ExpandablePicker;
class ExpandableSlider;
class ExpandableView;
class HintableButton;
class SampleBufferDisplayView;
class TrackableView;
}  // namespace sorven

namespace sorven::mainscreen {

class CanvasDelegate;

class MainView final : public QWidget, public MainViewProtocol, private ScenesDrawerProtocol {
    Q_OBJECT
public:
    struct Environment {
        Executor* executor = nullptr;
        // Whether this machine runs automatic framing (the vision capability).
        std::function<bool()> canAutoFrame;
        // Saves the open project; run when the view goes away.
        std::function<void()> saveCurrentTimeline;
        // What the keyboard shortcuts read and do outside the view; the
        // view adds its own widgets and open panels when it loads.
        MainViewKeyboard::Environment keyboard;
        // Records the panels the user opens and closes and the notices
        // shown, for reports of what happened; nothing when unset.
        std::function<void(const std::string&)> logActivity;
        // Builds the timeline band in its area: the band, the part of it the
        // hidden area leaves out (the strip) and its protocol. Without one
        // the area stays empty.
        struct TimelineBand {
            QWidget* view = nullptr;
            QWidget* back = nullptr;
            TimelineViewProtocol* protocol = nullptr;
        };
        std::function<TimelineBand(QWidget* parent)> makeTimeline;
        // The scenes strip, the drawers and the layer editors, made by the
        // shell; without them they are empty views of their names.
        std::shared_ptr<CanvasPanels> panels;
    };

    explicit MainView(Environment environment, QWidget* parent = nullptr);
    ~MainView() override;

    void buildContent();
    void setupView();

    // Tells the view it is leaving the screen: the project is saved.
    void viewWillDisappear();

    // MainViewProtocol
    void setPresenter(std::shared_ptr<MainPresenterProtocol> presenter) override;
    // After the application menu switched the window's level and its check mark.
    void toggleAlwaysOnTop() {
        if (presenter_) presenter_->toggleAlwaysOnTop();
    }
    // The main presenter the menu's commands go to; none until the module is made.
    const std::shared_ptr<MainPresenterProtocol>& presenter() const { return presenter_; }
    void loadView() override;
    ProgramPictureSink programPictureSink() override;
    ScenesDrawerProtocol& scenesDrawer() override { return *this; }
    TimelineViewProtocol* timelineView() override { return timelineBand_; }

    void showCameraDrawer(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                          const std::optional<Camera>& selected) override;
    void hideCameraDrawer() override;
    void reloadCameraDrawer(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                            const std::optional<Camera>& selected) override;
    void showImageEditor(const std::vector<std::shared_ptr<OverlayImage>>& overlays,
                         std::function<void()> shown) override;
    void hideImageEditor() override;
    void showTextEditor(const std::vector<std::shared_ptr<OverlayText>>& overlays,
                        std::function<void()> shown) override;
    void hideTextEditor() override;
    void showFilterDrawer(const std::vector<Theme>& themes, const Theme& selected) override;
    void hideFilterDrawer() override;
    void showScreenShareDrawer() override;
    void hideScreenShareDrawer() override;
    void setAddToSceneHidden(bool hidden) override;
    void setAddButtonsSelected(bool camera, bool image, bool text) override;

    void showCanvasMenu() override;
    void hideCanvasMenu() override;
    void scheduleCanvasMenuHide(Duration after) override;
    void collapseExpandableControls(std::optional<CanvasControl> except) override;
    void showCameraControls() override;
    void hideCameraControls() override;
    void updateLayerIndicators(bool camera, bool screen, bool image, bool text, bool filter) override;
    void updateAutoFramingControls(bool isAutoFraming, const AutoFrameSettings& settings) override;
    void enableAutoFramingAdjustments() override;
    void disableAutoFramingAdjustments() override;
    void showAutoFrameUnavailable() override;
    void enableBlurButton() override;
    void disableBlurButton(const std::string& reason) override;
    void setBlurButtonOn() override;
    void setBlurButtonOff() override;
    void enableFilterButton() override;
    void disableFilterButton() override;

    void showGrid() override;
    void hideGrid() override;
    void flashCanvas() override;
    void setSnapshotButtonHidden(bool hidden) override;
    void showToast(const std::string& title, const std::optional<std::string>& subtitle,
                   const std::optional<std::string>& leftImage, const std::optional<std::string>& rightImage,
                   Duration duration) override;
    void showProgressToast(const std::string& title, const std::optional<std::string>& progress) override;
    // The export ended: its toast fades out and goes.
    void dismissProgressToast() override;

    void showTimeline() override;
    void hideTimeline() override;
    int recordingDurationSeconds() const override;
    // Set by the timeline while it records, on the executor's clock (which
    // no change of the wall clock moves); none otherwise.
    void setRecordingStartTimestamp(std::optional<Instant> start) { recordingStartTimestamp_ = start; }

    // The parts, for the window and for tests.
    TrackableView* viewCanvas() const { return viewCanvas_; }
    SampleBufferDisplayView* sampleBufferDisplayView() const { return sampleBufferDisplayView_; }
    CustomView* viewCanvasMenu() const { return viewCanvasMenu_; }
    CustomView* viewContextualMenu() const { return viewContextualMenu_; }
    CustomButton* buttonCanvasSnapshot() const { return buttonCanvasSnapshot_; }
    HintableButton* buttonCanvasCamera() const { return buttonCanvasCamera_; }
    HintableButton* buttonCanvasScreen() const { return buttonCanvasScreen_; }
    HintableButton* buttonCanvasImage() const { return buttonCanvasImage_; }
    HintableButton* buttonCanvasText() const { return buttonCanvasText_; }
    HintableButton* buttonCanvasBlur() const { return buttonCanvasBlur_; }
    HintableButton* buttonCanvasFilter() const { return buttonCanvasFilter_; }
    ExpandablePicker* buttonCanvasAutoFrameFraming() const { return buttonCanvasAutoFrameFraming_; }
    ExpandablePicker* buttonCanvasAutoFrameSpeed() const { return buttonCanvasAutoFrameSpeed_; }
    ExpandableSlider* buttonCanvasAutoFrameZoom() const { return buttonCanvasAutoFrameZoom_; }
    QWidget* viewScenesDrawer() const { return viewScenesDrawer_; }
    // The strip of scene tiles, which takes the keyboard; null without one.
    QWidget* scenesStrip() const;
    QWidget* viewTimeline() const { return viewTimeline_; }
    QWidget* viewOverlayCamera() const { return viewOverlayCamera_; }
    QWidget* viewOverlayImage() const { return viewOverlayImage_; }
    QWidget* viewOverlayText() const { return viewOverlayText_; }
    QWidget* viewSelectFilter() const { return viewSelectFilter_; }
    QWidget* viewOverlayScreenShare() const { return viewOverlayScreenShare_; }
    QWidget* viewGrid() const { return viewGrid_; }
    QWidget* viewAddToScene() const { return viewAddToScene_; }
    // For the keyboard shortcuts: the open image editor's layers as edited,
    // the open editors' own steps (copy, paste, delete, commit), and whether
    // a text layer is being typed into.
    std::vector<std::shared_ptr<OverlayImage>> imageEditorOverlays() const;
    void panelStep(ShortcutAction action);
    bool isEditingText() const;
    ToastView* generalToast() const { return generalToast_; }
    ToastView* exportingToast() const { return exportingToast_; }
    QWidget* viewFlash() const { return viewFlash_; }
    bool isShowingTimeline() const { return isShowingTimeline_; }
    // The timeline area as the window's restored frame had it, the window
    // left as it is.
    void restoreTimelineArea(bool shown);
    // The key filter, from the view's load on; the scenes strip registers
    // with it once it is in the view.
    MainViewKeyboard* keyboard() const { return keyboard_.get(); }

    static constexpr int timelineShownHeight = 116;
    static constexpr int timelineHiddenHeight = 40;
    static constexpr int timelineWindowGrowth = 76;
    static constexpr int toastInset = 20;

private:
    void setupCanvasControls();
    void autoFramingOptionSelected(int type);
    void autoFramingSpeedSelected(int type);
    void canvasButtonClicked(HintableButton* button);
    void setCanvasMenuVisible(bool visible);
    void fadeCanvasMenuView(QWidget* view, bool visible);
    static void fadeIn(QWidget* view, double seconds);
    void setExpandableEnabled(ExpandableView* control, bool enabled);
    void setBlurIcon(const char* name);
    CanvasDelegate* canvasDelegate() const;
    QWidget* makePanel(CanvasPanel panel);
    void loadScreenShareDrawer();
    // Pins a panel over the whole canvas, ordered against `sibling`.
    void addPanel(QWidget* panel, bool above, QWidget* sibling);
    void closeDrawer(QPointer<QWidget>& field);
    void showEditor(QPointer<QWidget>& field, CanvasPanel panel, std::function<void()> shown);
    void fadeOutEditor(QPointer<QWidget>& field);
    void focusScenesDrawer();
    void placeToast(ToastView* toast, EdgeOffsets edges);
    void resizeWindow(int growth);
    void setTimelineShown(bool shown);
    void installKeyboard();
    void notePanel(const QWidget* panel, bool open) const;
    OpenPanels openPanels() const;
    void loadTimelineBand();

    // ScenesDrawerProtocol: handed to the strip, when there is one.
    void setSelectedLiveScene(const std::shared_ptr<Scene>& scene) override;
    void reloadScenes() override;
    void reloadScene(const std::shared_ptr<Scene>& scene) override;
    void showSources(const ClipPtr& clip) override;
    QWidget* makeScenesDrawer();

    Environment environment_;
    std::shared_ptr<MainPresenterProtocol> presenter_;

    TrackableView* viewCanvas_ = nullptr;
    SampleBufferDisplayView* sampleBufferDisplayView_ = nullptr;
    CustomButton* buttonCanvasSnapshot_ = nullptr;
    CustomView* viewCanvasMenu_ = nullptr;
    HintableButton* buttonCanvasCamera_ = nullptr;
    HintableButton* buttonCanvasScreen_ = nullptr;
    HintableButton* buttonCanvasImage_ = nullptr;
    HintableButton* buttonCanvasText_ = nullptr;
    CustomView* viewContextualMenu_ = nullptr;
    HintableButton* buttonCanvasFilter_ = nullptr;
    HintableButton* buttonCanvasBlur_ = nullptr;
    ExpandablePicker* buttonCanvasAutoFrameFraming_ = nullptr;
    ExpandablePicker* buttonCanvasAutoFrameSpeed_ = nullptr;
    ExpandableSlider* buttonCanvasAutoFrameZoom_ = nullptr;
    QWidget* viewScenesDrawer_ = nullptr;
    QWidget* viewTimeline_ = nullptr;
    QWidget* viewTimelineContent_ = nullptr;
    QWidget* viewAddToScene_ = nullptr;

    QPointer<QWidget> viewOverlayCamera_;
    QPointer<QWidget> viewOverlayImage_;
    QPointer<QWidget> viewOverlayText_;
    QPointer<QWidget> viewSelectFilter_;
    QPointer<QWidget> viewOverlayScreenShare_;
    QPointer<QWidget> viewGrid_;
    QPointer<ToastView> generalToast_;
    QPointer<ToastView> exportingToast_;
    QPointer<QWidget> viewFlash_;

    Timer dismissiveMenuTimer_;
    bool isShowingTimeline_ = true;
    // How much taller showing the band made the window: the whole growth
    // unless the screen had no room for it.
    int timelineGrowthApplied_ = timelineWindowGrowth;
    std::optional<Instant> recordingStartTimestamp_;
    bool isScreenShareDrawerOpen_ = false;
    std::unique_ptr<MainViewKeyboard> keyboard_;
    TimelineViewProtocol* timelineBand_ = nullptr;
};

}  // namespace sorven::mainscreen
