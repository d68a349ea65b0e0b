// What the main view lays over and below its canvas: the drawers and layer
// editors, the grid, the snapshot flash, the toasts, and the timeline area.
#include <QFontDatabase>
#include <QLabel>
#include <QWindow>
#include <algorithm>

#include "app/canvas/DrawerView.h"
#include "app/main/view/MainView.h"
#include "app/main/view/MainViewIcons.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/GridView.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ScreenFit.h"
#include "app/uikit/ToastView.h"
#include "app/uikit/TrackableView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/ViewPlacement.h"
#include "kit/scenes/Overlay.h"

namespace sorven::mainscreen {

namespace {

// Shared by the layer editors, the grid and the toasts, so they all fade at one pace.
constexpr double panelFadeSeconds = 0.3;
// Runs once up and once down, so a whole flash lasts about 0.2 seconds.
constexpr double flashFadeSeconds = 0.1;
constexpr double progressToastSeconds = 10.0;

// These become the panels' object names, which notePanel() reads back for the activity log.
const char* panelName(CanvasPanel panel) {
    switch (panel) {
        case CanvasPanel::cameraDrawer: return "viewOverlayCamera";
        case CanvasPanel::imageEditor: return "viewOverlayImage";
        case CanvasPanel::textEditor: return "viewOverlayText";
        case CanvasPanel::filterDrawer: return "viewSelectFilter";
        case CanvasPanel::screenShareDrawer: return "viewOverlayScreenShare";
    }
    // Reached only by a value outside the enumerators above; the switch has no default, which lets
    // the compiler warn when a new panel has no name.
    return "panel";
}

// A null panel, or one that is not a DrawerView such as the plain view makePanel() falls back to,
// fails the cast and is left as it is.
void openDrawer(QWidget* panel) {
    if (auto* drawer = qobject_cast<DrawerView*>(panel)) drawer->showDrawer();
}

QIcon optionalIcon(const std::optional<std::string>& name) { return name ? mainViewIcon(name->c_str()) : QIcon(); }

std::optional<QString> optionalText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

}  // namespace

// Never returns null: without a panel factory, or when the factory makes nothing for this panel, a
// plain CustomView stands in, so callers can place and animate the result unchecked.
QWidget* MainView::makePanel(CanvasPanel panel) {
    QWidget* view = environment_.panels ? environment_.panels->makePanel(panel, presenter_) : nullptr;
    if (!view) view = make<CustomView>();
    view->setObjectName(panelName(panel));
    return view;
}

// A null panel logs nothing, so closing a panel that is not there leaves no line. An opened camera
// drawer gives "Canvas panel opened: viewOverlayCamera".
void MainView::notePanel(const QWidget* panel, bool open) const {
    if (!panel || !environment_.logActivity) return;
    std::string line = open ? "Canvas panel opened: " : "Canvas panel closed: ";
    line += panel->objectName().toStdString();
    environment_.logActivity(line);
}

// Zero offsets on the four edges make the panel cover the whole canvas; `sibling` only decides the
// stacking. Qt keeps a child added to an already visible parent hidden until it is shown, hence
// the explicit show().
void MainView::addPanel(QWidget* panel, bool above, QWidget* sibling) {
    addSubviewPinned(panel, viewCanvas_, above ? Ordering::above : Ordering::below, sibling, {0, 0, 0, 0});
    panel->show();
}

// Closing a drawer or an editor ends here, so the keyboard focus goes back to the scenes drawer
// and does not stay in a panel on its way out.
void MainView::focusScenesDrawer() {
    if (viewScenesDrawer_->window()->isWindow()) viewScenesDrawer_->setFocus(Qt::OtherFocusReason);
}

void MainView::showCameraDrawer(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                const std::optional<Camera>& selected) {
    viewOverlayCamera_ = makePanel(CanvasPanel::cameraDrawer);
    // The field has to be set by now: reloadCameraDrawer() does nothing while viewOverlayCamera_
    // is null.
    reloadCameraDrawer(phones, locals, selected);
    // The drawer lies over the grid. showGrid() keeps the same order from its side, putting a new
    // grid below an open camera drawer when no editor is open.
    if (viewGrid_)
        addPanel(viewOverlayCamera_, true, viewGrid_);
    else
        addPanel(viewOverlayCamera_, false, viewCanvasMenu_);
    notePanel(viewOverlayCamera_, true);
    openDrawer(viewOverlayCamera_);
}

void MainView::showFilterDrawer(const std::vector<Theme>& themes, const Theme& selected) {
    viewSelectFilter_ = makePanel(CanvasPanel::filterDrawer);
    // Filled before openDrawer(), so the drawer already has its themes when it starts to open.
    if (environment_.panels) environment_.panels->fillFilterDrawer(viewSelectFilter_, themes, selected);
    addPanel(viewSelectFilter_, false, viewCanvasMenu_);
    notePanel(viewSelectFilter_, true);
    openDrawer(viewSelectFilter_);
}

// Unlike the other drawers this one is not built here: the widget outlives each closing, so a
// separate flag, not the field, tells whether it is open.
void MainView::showScreenShareDrawer() {
    if (!viewOverlayScreenShare_) return;
    isScreenShareDrawerOpen_ = true;
    notePanel(viewOverlayScreenShare_, true);
    openDrawer(viewOverlayScreenShare_);
}

// The field is cleared before the closing starts. The drawer thus counts as closed at once, and
// one opened during the animation takes the field without the old one's callback touching it. With
// an empty field only the focus moves.
void MainView::closeDrawer(QPointer<QWidget>& field) {
    QPointer<QWidget> panel = field;
    field = nullptr;
    notePanel(panel, false);
    if (panel) {
        // May run after the animation, when the canvas could already have destroyed the panel, so
        // the QPointer is tested again. deleteLater() leaves the deletion to the event loop, as
        // this can be called from the drawer's own code.
        auto remove = [panel] {
            if (panel) panel->deleteLater();
        };
        // A plain view has no closing animation to wait for and is removed straight away.
        if (auto* drawer = qobject_cast<DrawerView*>(panel.data()))
            drawer->hideDrawer(remove);
        else
            remove();
    }
    focusScenesDrawer();
}

void MainView::hideCameraDrawer() { closeDrawer(viewOverlayCamera_); }

void MainView::hideFilterDrawer() { closeDrawer(viewSelectFilter_); }

void MainView::hideScreenShareDrawer() {
    // The flag keeps a repeated hide from logging a second close. The widget itself stays for the
    // next showScreenShareDrawer().
    if (isScreenShareDrawerOpen_) notePanel(viewOverlayScreenShare_, false);
    isScreenShareDrawerOpen_ = false;
    if (auto* drawer = qobject_cast<DrawerView*>(viewOverlayScreenShare_.data())) drawer->hideDrawer();
    focusScenesDrawer();
}

void MainView::showEditor(QPointer<QWidget>& field, CanvasPanel panel, std::function<void()> shown) {
    field = makePanel(panel);
    // Made transparent before it is added and shown, so the editor cannot appear at full strength
    // ahead of its fade.
    setViewAlpha(field, 0.0);
    // Editors go under the grid, so its lines stay visible over the layers being edited; without a
    // grid they go under the canvas menu.
    addPanel(field, false, viewGrid_ ? viewGrid_.data() : viewCanvasMenu_);
    notePanel(field, true);
    animateAlpha(field, 1.0, panelFadeSeconds, {}, std::move(shown));
}

void MainView::showImageEditor(const std::vector<std::shared_ptr<OverlayImage>>& overlays,
                               std::function<void()> shown) {
    // Must come before loadEditor(), since it creates the widget that the field then hands over
    // for loading.
    showEditor(viewOverlayImage_, CanvasPanel::imageEditor, std::move(shown));
    if (environment_.panels) environment_.panels->loadEditor(viewOverlayImage_, overlays);
}

void MainView::showTextEditor(const std::vector<std::shared_ptr<OverlayText>>& overlays, std::function<void()> shown) {
    showEditor(viewOverlayText_, CanvasPanel::textEditor, std::move(shown));
    if (environment_.panels) environment_.panels->loadEditor(viewOverlayText_, overlays);
}

// As in closeDrawer(), the field empties first. From then on imageEditorOverlays() returns nothing
// and isEditingText() is false, though the editor is still fading, so whoever needs the layers
// must read them before hiding it.
void MainView::fadeOutEditor(QPointer<QWidget>& field) {
    QPointer<QWidget> editor = field;
    field = nullptr;
    notePanel(editor, false);
    if (editor)
        animateAlpha(editor, 0.0, panelFadeSeconds, {}, [editor] {
            if (editor) editor->deleteLater();
        });
    focusScenesDrawer();
}

void MainView::hideImageEditor() { fadeOutEditor(viewOverlayImage_); }

void MainView::hideTextEditor() { fadeOutEditor(viewOverlayText_); }

void MainView::showGrid() {
    auto* grid = new GridView();
    grid->setObjectName("viewGrid");
    // Over the program picture, which the canvas letterboxes.
    grid->setPictureSize(Overlay::streamBounds.size);
    viewGrid_ = grid;
    setViewAlpha(grid, 0.0);
    // The first panel present, in this order, becomes the stacking reference. The screen share
    // field stays set after its drawer closes, so it can serve here while that drawer is shut.
    QWidget* reference = viewCanvasMenu_;
    if (viewOverlayCamera_)
        reference = viewOverlayCamera_;
    else if (viewOverlayImage_)
        reference = viewOverlayImage_;
    else if (viewOverlayText_)
        reference = viewOverlayText_;
    else if (viewOverlayScreenShare_)
        reference = viewOverlayScreenShare_;
    // Above an editor, below anything else: with only the image editor open the grid covers it,
    // with only the camera drawer open it slips beneath the drawer.
    const bool editorOpen = viewOverlayImage_ || viewOverlayText_;
    addPanel(grid, editorOpen, reference);
    animateAlpha(grid, 1.0, panelFadeSeconds);
}

// Clearing the field first lets showGrid() build a new grid during the fade, and keeps panels
// opened meanwhile from being stacked against the one that is leaving.
void MainView::hideGrid() {
    QPointer<QWidget> grid = viewGrid_;
    viewGrid_ = nullptr;
    if (grid)
        animateAlpha(grid, 0.0, panelFadeSeconds, {}, [grid] {
            if (grid) grid->deleteLater();
        });
}

void MainView::flashCanvas() {
    if (!viewFlash_) {
        auto* flash = make<CustomView>();
        flash->setObjectName("viewFlash");
        // White at half opacity: even at view alpha 1 the picture shows through the flash.
        flash->setBackgroundColor(Color(1, 1, 1, 0.5));
        setViewAlpha(flash, 0.0);
        viewFlash_ = flash;
    }
    QPointer<QWidget> flash = viewFlash_;
    addPanel(flash, false, viewCanvasMenu_);
    // The fade out is chained to the end of the fade in, and the flash may have been destroyed in
    // between, so the callback tests it before going on.
    animateAlpha(flash, 1.0, flashFadeSeconds, {}, [flash] {
        if (!flash) return;
        animateAlpha(flash, 0.0, flashFadeSeconds, {.removeWhenDone = true});
    });
}

void MainView::showToast(const std::string& title, const std::optional<std::string>& subtitle,
                         const std::optional<std::string>& leftImage, const std::optional<std::string>& rightImage,
                         Duration duration) {
    if (environment_.logActivity) environment_.logActivity("Toast: " + title);
    // A message arriving while a toast is up reuses that widget; a new one is built only once the
    // field is empty.
    if (!generalToast_) {
        generalToast_ = make<ToastView>(*environment_.executor);
        generalToast_->setObjectName("generalToast");
        setViewAlpha(generalToast_, 0.0);
        generalToast_->setParent(viewCanvas_);
    }
    // The toast's callback may come after this view is gone, so it holds the view weakly. Clearing
    // the field makes the next message build a fresh toast.
    QPointer<MainView> weak(this);
    generalToast_->show(QString::fromStdString(title), optionalText(subtitle), optionalIcon(leftImage),
                        optionalIcon(rightImage), std::chrono::duration<double>(duration).count(), [weak] {
                            if (weak) weak->generalToast_ = nullptr;
                        });
    placeToast(generalToast_, {double(toastInset), std::nullopt, std::nullopt, double(toastInset)});
    animateAlpha(generalToast_, 1.0, panelFadeSeconds);
}

void MainView::showProgressToast(const std::string& title, const std::optional<std::string>& progress) {
    if (!exportingToast_) {
        exportingToast_ = make<ToastView>(*environment_.executor);
        exportingToast_->setObjectName("exportingToast");
        // Fixed-width digits keep the subtitle from shifting as the progress text changes; the
        // label's own point size is kept.
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(exportingToast_->labelSubtitle()->font().pointSizeF());
        font.setWeight(QFont::Light);
        exportingToast_->labelSubtitle()->setFont(font);
        setViewAlpha(exportingToast_, 0.0);
        exportingToast_->setParent(viewCanvas_);
    }
    QPointer<MainView> weak(this);
    exportingToast_->show(QString::fromStdString(title), optionalText(progress), QIcon(), QIcon(), progressToastSeconds,
                          [weak] {
                              if (weak) weak->exportingToast_ = nullptr;
                          });
    placeToast(exportingToast_, {double(toastInset), -double(toastInset), std::nullopt, std::nullopt});
    animateAlpha(exportingToast_, 1.0, panelFadeSeconds);
}

void MainView::dismissProgressToast() {
    QPointer<ToastView> toast = exportingToast_;
    if (!toast) return;
    QPointer<MainView> weak(this);
    // Both the view and the toast can be destroyed during the fade, so each is held weakly and
    // tested on its own.
    animateAlpha(toast, 0.0, panelFadeSeconds, {}, [weak, toast] {
        if (toast) toast->deleteLater();
        if (weak) weak->exportingToast_ = nullptr;
    });
}

// The call is qualified because ToastView's own show(), with its message arguments, hides
// QWidget's.
void MainView::placeToast(ToastView* toast, EdgeOffsets edges) {
    // Placed once its content has sized it, so a right-hand corner holds.
    toast->QWidget::show();
    toast->adjustSize();
    addSubviewPinned(toast, viewCanvas_, Ordering::below, viewCanvasMenu_, edges);
}

// Suppose showing asks for 200 and growOnScreen() returns 120: 120 is remembered, and hiding then
// shrinks the window by min(200, 120) = 120.
void MainView::resizeWindow(int growth) {
    QWidget* host = window();
    // With no window around it, this view is itself the top level, and its size is left alone.
    if (host == this) return;
    // The window grows or shrinks at the bottom, staying on its screen: it
    // moves up where the band would leave the screen, and where the screen
    // has no room the canvas gives the band its place. Hiding the band
    // takes back only what showing it added, so the canvas is as before.
    if (growth > 0)
        timelineGrowthApplied_ = growOnScreen(host, growth);
    else
        growOnScreen(host, -std::min(-growth, timelineGrowthApplied_));
}

// Sets the band without resizing the window and records the full growth as already applied, so a
// later hideTimeline() shrinks the window by all of it.
void MainView::restoreTimelineArea(bool shown) {
    setTimelineShown(shown);
    timelineGrowthApplied_ = timelineWindowGrowth;
}

void MainView::setTimelineShown(bool shown) {
    isShowingTimeline_ = shown;
    viewTimelineContent_->setVisible(shown);
    viewTimeline_->setFixedHeight(shown ? timelineShownHeight : timelineHiddenHeight);
    // Lays out at once, so the new geometry holds when this returns.
    if (layout()) layout()->activate();
}

void MainView::showTimeline() {
    // A second call would grow the window again for a band that is already there.
    if (isShowingTimeline_) return;
    // The window grows before the band takes its height, so the canvas is not squeezed in between.
    resizeWindow(timelineWindowGrowth);
    setTimelineShown(true);
}

void MainView::hideTimeline() {
    // Needed because the remembered growth is not reset here: another pass would shrink the window
    // once more.
    if (!isShowingTimeline_) return;
    resizeWindow(-timelineWindowGrowth);
    setTimelineShown(false);
}

// The band's start time wins whenever a band exists. The result is 0 while nothing is recorded and
// drops fractions, so 59.9 seconds gives 59. The start must come from the executor's clock for the
// difference to mean anything.
int MainView::recordingDurationSeconds() const {
    const auto start = timelineBand_ ? timelineBand_->recordingStartTimestamp() : recordingStartTimestamp_;
    if (!start) return 0;
    const auto elapsed = environment_.executor->clock().now() - *start;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

// --- What the shell's panels hold --------------------------------------------

QWidget* MainView::makeScenesDrawer() {
    QWidget* strip = environment_.panels ? environment_.panels->makeScenesStrip(this) : nullptr;
    return strip ? strip : make<CustomView>(this);
}

QWidget* MainView::scenesStrip() const {
    return environment_.panels ? environment_.panels->scenesStripKeys() : nullptr;
}

void MainView::setSelectedLiveScene(const std::shared_ptr<Scene>& scene) {
    if (environment_.panels) environment_.panels->setSelectedLiveScene(scene);
}

void MainView::reloadScenes() {
    if (environment_.panels) environment_.panels->reloadScenes();
}

void MainView::reloadScene(const std::shared_ptr<Scene>& scene) {
    if (environment_.panels) environment_.panels->reloadScene(scene);
}

void MainView::showSources(const ClipPtr& clip) {
    if (environment_.panels) environment_.panels->showSources(clip);
}

void MainView::reloadCameraDrawer(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                  const std::optional<Camera>& selected) {
    if (environment_.panels && viewOverlayCamera_)
        environment_.panels->reloadCameraDrawer(viewOverlayCamera_, phones, locals, selected);
}

// An empty result can mean a closed editor, no panel factory or an editor without layers; callers
// cannot tell these apart.
std::vector<std::shared_ptr<OverlayImage>> MainView::imageEditorOverlays() const {
    if (!environment_.panels || !viewOverlayImage_) return {};
    return environment_.panels->imageEditorOverlays(viewOverlayImage_);
}

bool MainView::isEditingText() const {
    return environment_.panels && viewOverlayText_ && environment_.panels->isEditingText(viewOverlayText_);
}

// The three fields go along as they are, null for a closed panel, and the choice of which one acts
// is left to the receiver.
void MainView::panelStep(ShortcutAction action) {
    if (environment_.panels)
        environment_.panels->panelStep({viewOverlayCamera_, viewOverlayImage_, viewOverlayText_}, action);
}

}  // namespace sorven::mainscreen
