/*
 * Builds the widgets of the main view, passes clicks, hovers and shortcuts to the presenter, and
 * restyles, shows or hides the widgets as the presenter asks. The order is buildContent, which
 * makes the widgets, then setupView, which configures and places the canvas controls, then
 * loadView, which needs the presenter set by setPresenter. Canvas events go through
 * canvasDelegate, looked up again at each event. Menus appear and vanish by alpha fades, and the
 * single dismissiveMenuTimer_ holds the pending hide. Callbacks handed to controls, timers and the
 * keyboard hold the view through a QPointer and do nothing once it is gone.
 */
#include "app/main/view/MainView.h"

#include <QVBoxLayout>

#include "app/canvas/AddToSceneView.h"
#include "app/canvas/DrawerView.h"
#include "app/canvas/ExpandablePicker.h"
#include "app/canvas/ExpandableSlider.h"
#include "app/canvas/preview/SampleBufferDisplayView.h"
#include "app/main/presenter/CanvasDelegate.h"
#include "app/main/view/MainViewIcons.h"
#include "app/model/canvas/AddToSceneDelegate.h"
#include "app/model/canvas/CanvasControlTiming.h"
#include "app/model/canvas/CanvasMenus.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/HintableButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/TrackableView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/ViewPlacement.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Color.h"
#include "kit/core/diagnostics/CoreResources.h"

namespace sorven::mainscreen {

namespace {

// The first menu stacks four of these buttons, 4 x 36 = 144 high before the spacing between them,
// and the placement of the second menu depends on that height. menuInset is the distance of the
// menus and the snapshot button from the canvas's edges.
constexpr int canvasButtonSize = 36;
constexpr int menuInset = 16;

// The parent must already have a layout, as the panels from makeMenuPanel do, because the button
// is appended to it. Buttons therefore stand in the order of the calls. The title also serves as
// the accessible name, so an icon-only button can still be read out.
HintableButton* makeCanvasButton(QWidget* parent, const char* name, const char* icon, const QString& title,
                                 std::optional<QString> shortcut) {
    auto* button = make<HintableButton>(parent);
    button->setObjectName(name);
    button->setAccessibleName(title);
    button->setFixedSize(canvasButtonSize, canvasButtonSize);
    button->setIcon(mainViewIcon(icon));
    button->setTooltipTitle(title);
    button->setTooltipShortcut(std::move(shortcut));
    parent->layout()->addWidget(button);
    return button;
}

CustomView* makeMenuPanel(QWidget* canvas, const char* name) {
    auto* panel = make<CustomView>(canvas);
    panel->setObjectName(name);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->setSpacing(style::mainView.panelSpacing);
    // The panel is only as wide as its buttons, so a picker opening to the
    // right spills over the picture rather than widening the column.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return panel;
}

// Off is not a framing and gives nullopt, the same answer as an unrelated type. A caller that must
// tell the two apart has to test for off first, as autoFramingOptionSelected does.
std::optional<AutoFrameSettings::Framing> framingOf(ExpandableButtonType type) {
    switch (type) {
        case ExpandableButtonType::autoFramingLeft: return AutoFrameSettings::Framing::left;
        case ExpandableButtonType::autoFramingCenter: return AutoFrameSettings::Framing::center;
        case ExpandableButtonType::autoFramingRight: return AutoFrameSettings::Framing::right;
        default: return std::nullopt;
    }
}

}  // namespace

// Makes no widgets: the members for the canvas, menus and timeline are filled by buildContent, and
// methods that touch them must wait for it.
MainView::MainView(Environment environment, QWidget* parent) : QWidget(parent), environment_(std::move(environment)) {
    setObjectName("mainView");
}

MainView::~MainView() = default;

void MainView::buildContent() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->setSpacing(style::noSpacing);

    viewCanvas_ = make<TrackableView>(this);
    viewCanvas_->setObjectName("viewCanvas");
    viewCanvas_->setBackgroundColor(Color(0, 0, 0, 1));
    viewCanvas_->setMinimumSize(style::toQSize(style::mainView.canvasMinimumSize));
    // The stretch of 1 gives the canvas all height left over by the scenes strip and the timeline,
    // which have fixed heights. Resizing the window therefore resizes the picture and not the
    // bands below it.
    layout->addWidget(viewCanvas_, 1);

    sampleBufferDisplayView_ = new SampleBufferDisplayView(viewCanvas_);
    sampleBufferDisplayView_->setObjectName("preview");
    sampleBufferDisplayView_->setAccessibleName("Preview");
    // Until the program has a picture (the scene's phone not there yet after
    // a start), the pause picture the virtual camera sends meanwhile.
    if (const auto pause = CoreResources::image("BeRightBack"))
        sampleBufferDisplayView_->setPlaceholder(QImage(QString::fromStdString(pause->string())));
    // Pinned to all four edges without inset and placed at the bottom of the stack, so the menus
    // and the snapshot button added later are drawn over the picture.
    addSubviewPinned(sampleBufferDisplayView_, viewCanvas_, Ordering::below, nullptr, {0, 0, 0, 0});

    viewCanvasMenu_ = makeMenuPanel(viewCanvas_, "viewCanvasMenu");
    buttonCanvasCamera_ = makeCanvasButton(viewCanvasMenu_, "buttonCanvasCamera", "Icon-Add-Camera", "Camera", "C");
    buttonCanvasScreen_ = makeCanvasButton(viewCanvasMenu_, "buttonCanvasScreen", "Icon-Add-Screen", "Screen", "S");
    buttonCanvasImage_ = makeCanvasButton(viewCanvasMenu_, "buttonCanvasImage", "Icon-Add-Image", "Image", "I");
    buttonCanvasText_ = makeCanvasButton(viewCanvasMenu_, "buttonCanvasText", "Icon-Add-Text", "Text", "T");
    // Gives the panel its real size from its four buttons before it is placed.
    viewCanvasMenu_->adjustSize();
    const CanvasMenus::Corner first = CanvasMenus::firstMenu(menuInset);
    addSubviewPinned(viewCanvasMenu_, viewCanvas_, Ordering::above, nullptr,
                     {first.top, std::nullopt, std::nullopt, first.left});

    viewContextualMenu_ = makeMenuPanel(viewCanvas_, "viewContextualMenu");
    buttonCanvasFilter_ =
        makeCanvasButton(viewContextualMenu_, "buttonCanvasFilter", "Icon-Canvas-Filter", "Filters", "F");
    buttonCanvasBlur_ =
        makeCanvasButton(viewContextualMenu_, "buttonCanvasBlur", "Icon-Canvas-No-Blur", "Cinematic Blur", "B");
    // The executor must be set in the environment: it is dereferenced here for the expandable
    // controls and again in scheduleCanvasMenuHide for the timer.
    Executor& executor = *environment_.executor;
    buttonCanvasAutoFrameFraming_ = make<ExpandablePicker>(executor, viewContextualMenu_);
    buttonCanvasAutoFrameFraming_->setObjectName("buttonCanvasAutoFrameFraming");
    buttonCanvasAutoFrameSpeed_ = make<ExpandablePicker>(executor, viewContextualMenu_);
    buttonCanvasAutoFrameSpeed_->setObjectName("buttonCanvasAutoFrameSpeed");
    buttonCanvasAutoFrameZoom_ = make<ExpandableSlider>(executor, viewContextualMenu_);
    buttonCanvasAutoFrameZoom_->setObjectName("buttonCanvasAutoFrameZoom");
    for (QWidget* control : std::initializer_list<QWidget*>{buttonCanvasAutoFrameFraming_, buttonCanvasAutoFrameSpeed_,
                                                            buttonCanvasAutoFrameZoom_})
        viewContextualMenu_->layout()->addWidget(control);

    buttonCanvasSnapshot_ = make<CustomButton>(viewCanvas_);
    buttonCanvasSnapshot_->setObjectName("buttonCanvasSnapshot");
    buttonCanvasSnapshot_->setAccessibleName("Snapshot");
    buttonCanvasSnapshot_->setFixedSize(canvasButtonSize, canvasButtonSize);
    buttonCanvasSnapshot_->setIcon(mainViewIcon("Icon-Snapshot"));
    // Only two edges are pinned, and the negative offsets pull the button 16 inwards from the
    // bottom right corner, so it follows that corner when the canvas is resized.
    addSubviewPinned(buttonCanvasSnapshot_, viewCanvas_, Ordering::above, nullptr,
                     {std::nullopt, -double(menuInset), -double(menuInset), std::nullopt});

    // Made without a parent here; setupCanvasControls puts it into the canvas and hides it.
    viewAddToScene_ = make<AddToSceneView>();
    viewAddToScene_->setObjectName("viewAddToScene");

    // The scenes strip's tiles and the timeline's clips come with their own
    // views; these hold their places.
    viewScenesDrawer_ = makeScenesDrawer();
    viewScenesDrawer_->setObjectName("viewScenesDrawer");
    // makeScenesDrawer returns a plain QWidget pointer, so the background is set only when the
    // strip turns out to be a CustomView; another kind of widget keeps its own.
    if (auto* drawer = dynamic_cast<CustomView*>(viewScenesDrawer_)) drawer->setBackgroundColor(Palette::background1());
    viewScenesDrawer_->setFixedHeight(style::mainView.scenesDrawerHeight);
    // Lets the strip take the focus by click as well as by Tab. installKeyboard falls back on this
    // widget when the environment names no scenes strip of its own.
    viewScenesDrawer_->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(viewScenesDrawer_);

    viewTimeline_ = make<CustomView>(this);
    viewTimeline_->setObjectName("viewTimeline");
    static_cast<CustomView*>(viewTimeline_)->setBackgroundColor(Palette::background1());
    viewTimeline_->setFixedHeight(timelineShownHeight);
    auto* timelineLayout = new QVBoxLayout(viewTimeline_);
    timelineLayout->setContentsMargins(style::toQMargins(style::flush));
    viewTimelineContent_ = new QWidget(viewTimeline_);
    viewTimelineContent_->setObjectName("viewTimelineBack");
    timelineLayout->addWidget(viewTimelineContent_);
    layout->addWidget(viewTimeline_);
}

void MainView::setupView() {
    // Placed once the contextual menu's controls have their set-up sizes.
    setupCanvasControls();
}

// The keyboard exists only after loadView, so the first call just stores the presenter and
// installKeyboard picks it up. A later call has to redirect the existing keyboard, or shortcuts
// would go on reaching the former presenter.
void MainView::setPresenter(std::shared_ptr<MainPresenterProtocol> presenter) {
    presenter_ = std::move(presenter);
    if (keyboard_) keyboard_->setPresenter(MainViewKeyboard::Presenter::answeredBy(presenter_));
}

void MainView::loadTimelineBand() {
    // Built with the module, once the engine it shows is configured.
    if (timelineBand_ || !environment_.makeTimeline) return;
    const auto band = environment_.makeTimeline(viewTimeline_);
    // Deleting the widget also removes it from the layout, so no gap is left beside the band. The
    // member must be pointed at the band's back at once, since it would otherwise dangle.
    delete viewTimelineContent_;
    viewTimelineContent_ = band.back;
    // Carries over the shown or hidden state recorded before the band existed.
    viewTimelineContent_->setVisible(isShowingTimeline_);
    viewTimeline_->layout()->addWidget(band.view);
    timelineBand_ = band.protocol;
    // The cast gives null when the presenter is no TimelineDelegate or none is set, so
    // setPresenter has to come before the load for the band to report to anyone.
    timelineBand_->setDelegate(std::dynamic_pointer_cast<TimelineDelegate>(presenter_));
}

// The timeline band, the screen share drawer and the strip's connection are made before
// viewDidLoad, so the presenter's first calls find them in place. A second call would connect the
// mouse signals again and each event would then be delivered twice.
void MainView::loadView() {
    if (auto* delegate = canvasDelegate()) {
        // The handlers ask for the delegate again when an event arrives and do not capture the
        // pointer found above, so a presenter set later gets the events and no stale pointer is
        // kept. Passing `this` as context ends the connections with the view.
        connect(viewCanvas_, &TrackableView::mouseEnteredView, this, [this] {
            if (auto* d = canvasDelegate()) d->mouseEnteredCanvas();
        });
        connect(viewCanvas_, &TrackableView::mouseExitedView, this, [this] {
            if (auto* d = canvasDelegate()) d->mouseExitedCanvas();
        });
        connect(viewCanvas_, &TrackableView::mouseDownView, this, [this] {
            if (auto* d = canvasDelegate()) d->mouseDownCanvas();
        });
        (void)delegate;
    }
    // The menu holds the presenter weakly, as the view's other controls do.
    if (auto delegate = std::dynamic_pointer_cast<AddToSceneDelegate>(presenter_))
        static_cast<AddToSceneView*>(viewAddToScene_)->setDelegate(std::move(delegate));
    loadTimelineBand();
    loadScreenShareDrawer();
    if (environment_.panels) environment_.panels->connectScenesStrip(presenter_);
    if (presenter_) presenter_->viewDidLoad();
    // Installed last, so no shortcut handled through it can reach the presenter before its
    // viewDidLoad has returned.
    installKeyboard();
}

// Starts from a copy of the environment's keyboard settings and fills in what only the view knows:
// itself, the strip, and three functions that read or drive the open panels. The environment stays
// unchanged, so calling this again builds a fresh keyboard from the same settings.
void MainView::installKeyboard() {
    MainViewKeyboard::Environment keys = environment_.keyboard;
    keys.mainView = this;
    if (!keys.scenesStrip) keys.scenesStrip = viewScenesDrawer_;
    QPointer<MainView> weak(this);
    // Queried through a function and not stored, because panels open and close during the
    // keyboard's life. A view that is gone answers with a default OpenPanels.
    keys.openPanels = [weak] { return weak ? weak->openPanels() : OpenPanels{}; };
    keys.imageEditorOverlays = [weak] {
        return weak ? weak->imageEditorOverlays() : std::vector<std::shared_ptr<OverlayImage>>{};
    };
    keys.panelStep = [weak](ShortcutAction action) {
        if (weak) weak->panelStep(action);
    };
    keyboard_ =
        std::make_unique<MainViewKeyboard>(MainViewKeyboard::Presenter::answeredBy(presenter_), std::move(keys));
}

OpenPanels MainView::openPanels() const {
    OpenPanels open;
    open.cameraDrawer = viewOverlayCamera_;
    open.imageEditor = viewOverlayImage_;
    open.textEditor = viewOverlayText_;
    open.filterDrawer = viewSelectFilter_;
    // This drawer is built once at load and then kept, so the existence of its widget says nothing
    // about whether it is open. A separate flag tells that.
    open.screenShareDrawer = isScreenShareDrawerOpen_;
    open.editingText = isEditingText();
    return open;
}

// Needs buildContent to have run, since the display view that supplies the sink is made there.
ProgramPictureSink MainView::programPictureSink() { return sampleBufferDisplayView_->sink(); }

// Saves the timeline only when a presenter was set and the environment supplies the function; a
// view that was never assembled has nothing to save.
void MainView::viewWillDisappear() {
    if (presenter_ && environment_.saveCurrentTimeline) environment_.saveCurrentTimeline();
}

// Null without a presenter, or with one that does not implement CanvasDelegate, so callers check
// the result. The pointer is borrowed from presenter_ and must not be kept across calls.
CanvasDelegate* MainView::canvasDelegate() const { return dynamic_cast<CanvasDelegate*>(presenter_.get()); }

void MainView::setupCanvasControls() {
    addSubviewCentered(viewAddToScene_, viewCanvas_, Ordering::above, viewCanvasMenu_);
    // Starting out hidden also makes the first fadeIn begin at alpha 0.
    viewAddToScene_->hide();

    QPointer<MainView> weak(this);
    // Keeps at most one control open: the one expanding reports itself, is mapped to its
    // CanvasControl and spared, and the other two collapse. When the speed picker opens, for
    // example, `except` is autoFrameSpeed and only framing and zoom are closed.
    auto collapseOthers = [weak](ExpandableView* expanding) {
        if (!weak) return;
        std::optional<CanvasControl> except;
        if (expanding == weak->buttonCanvasAutoFrameFraming_) except = CanvasControl::autoFrameFraming;
        if (expanding == weak->buttonCanvasAutoFrameSpeed_) except = CanvasControl::autoFrameSpeed;
        if (expanding == weak->buttonCanvasAutoFrameZoom_) except = CanvasControl::autoFrameZoom;
        weak->collapseExpandableControls(except);
    };
    buttonCanvasAutoFrameFraming_->setup(
        {"Auto Framing",
         {ExpandableButtonType::autoFramingOff, ExpandableButtonType::autoFramingLeft,
          ExpandableButtonType::autoFramingCenter, ExpandableButtonType::autoFramingRight},
         collapseOthers,
         [weak](ExpandableButtonType type) {
             if (weak) weak->autoFramingOptionSelected(static_cast<int>(type));
         }});
    buttonCanvasAutoFrameSpeed_->setup(
        {"Speed",
         {ExpandableButtonType::autoFramingSpeedSlow, ExpandableButtonType::autoFramingSpeedMedium,
          ExpandableButtonType::autoFramingSpeedFast},
         collapseOthers,
         [weak](ExpandableButtonType type) {
             if (weak) weak->autoFramingSpeedSelected(static_cast<int>(type));
         }});
    ExpandableSlider::Setup zoom;
    zoom.title = "Zoom";
    zoom.icon = mainViewIcon("Icon-Zoom");
    zoom.labelFormatter = ExpandableSlider::LabelFormatter::scale();
    zoom.didExpand = collapseOthers;
    // Shows the default zoom until updateAutoFramingControls brings the scene's own value.
    zoom.value = AutoFrameSettings().zoom;
    zoom.minValue = AutoFrameSettings::zoomMin;
    zoom.maxValue = AutoFrameSettings::zoomMax;
    zoom.valueDidChange = [weak](double value) {
        if (!weak) return;
        if (auto* delegate = weak->canvasDelegate()) delegate->setAutoFramingZoom(value);
    };
    buttonCanvasAutoFrameZoom_->setup(std::move(zoom));
    for (ExpandableView* control : std::initializer_list<ExpandableView*>{
             buttonCanvasAutoFrameFraming_, buttonCanvasAutoFrameSpeed_, buttonCanvasAutoFrameZoom_})
        control->setHintSuperview(viewCanvas_);

    // The controls have only now received their titles and options, so the panel is measured again
    // before it is placed.
    viewContextualMenu_->adjustSize();
    // Below the first menu, or beside it on a canvas too low for both.
    addSubviewPinned(viewContextualMenu_, viewCanvas_, Ordering::above, nullptr,
                     EdgeRule([first = QPointer<QWidget>(viewCanvasMenu_),
                               second = QPointer<QWidget>(viewContextualMenu_)](Size<double> canvas) {
                         // Sizes are read each time the rule runs, so it follows changes in the
                         // menus' content. The menus are held through QPointers because the rule
                         // is stored and could be evaluated after one of them has been destroyed.
                         const QSize a = first ? first->sizeHint() : QSize();
                         const QSize b = second ? second->sizeHint() : QSize();
                         const CanvasMenus::Corner corner =
                             CanvasMenus::secondMenu(canvas.height, {double(a.width()), double(a.height())},
                                                     {double(b.width()), double(b.height())}, menuInset);
                         return EdgeOffsets{corner.top, std::nullopt, std::nullopt, corner.left};
                     }));

    for (HintableButton* button : {buttonCanvasCamera_, buttonCanvasScreen_, buttonCanvasImage_, buttonCanvasText_,
                                   buttonCanvasBlur_, buttonCanvasFilter_}) {
        // The hint is given to the canvas as its parent because Qt clips a child to its parent,
        // and the menu panel is only as wide as its buttons.
        button->setHintSuperview(viewCanvas_);
        connect(button, &HintableButton::buttonClicked, this, [this](HintableButton* b) { canvasButtonClicked(b); });
    }
    connect(buttonCanvasSnapshot_, &QAbstractButton::clicked, this, [this] {
        if (auto* delegate = canvasDelegate()) delegate->buttonCanvasSnapshotClicked();
    });

    // An empty canAutoFrame counts as able; only a function that answers false turns the controls
    // off.
    if (environment_.canAutoFrame && !environment_.canAutoFrame()) showAutoFrameUnavailable();
    // Blur starts disabled, replacing the plain title set when the button was made, and stays so
    // until enableBlurButton is called. Since this runs in setupView, it cannot overwrite a state
    // the presenter sets from viewDidLoad on.
    disableBlurButton("Download Sorven for iOS to use Cinematic Blur.");
}

void MainView::loadScreenShareDrawer() {
    // Built once the engine is configured, as the timeline band is: the
    // drawer's module takes hold of the engine's shared managers, and one
    // reached earlier is made without its neighbours for good (the timeline
    // manager would never hear that a recording started).
    if (viewOverlayScreenShare_) return;
    viewOverlayScreenShare_ = makePanel(CanvasPanel::screenShareDrawer);
    // A drawer grows up from the canvas's bottom edge; an empty panel covers the canvas.
    if (qobject_cast<DrawerView*>(viewOverlayScreenShare_.data())) {
        addSubviewPinned(viewOverlayScreenShare_, viewCanvas_, Ordering::below, viewCanvasMenu_,
                         {std::nullopt, 0, 0, 0});
        // Qt keeps a child added to an already visible parent hidden until it is shown. Being
        // shown here is not the same as being open, which isScreenShareDrawerOpen_ records.
        viewOverlayScreenShare_->show();
    } else {
        addPanel(viewOverlayScreenShare_, false, viewCanvasMenu_);
    }
}

// Six buttons share this handler and are told apart by pointer. Expanded pickers are collapsed
// before the delegate is looked up, so a click closes them even when no presenter can answer.
void MainView::canvasButtonClicked(HintableButton* button) {
    collapseExpandableControls(std::nullopt);
    auto* delegate = canvasDelegate();
    if (!delegate) return;
    if (button == buttonCanvasCamera_)
        delegate->buttonCanvasCameraClicked();
    else if (button == buttonCanvasScreen_)
        delegate->buttonCanvasScreenClicked();
    else if (button == buttonCanvasImage_)
        delegate->buttonCanvasImageClicked();
    else if (button == buttonCanvasText_)
        delegate->buttonCanvasTextClicked();
    else if (button == buttonCanvasBlur_)
        delegate->buttonCanvasBlurClicked();
    else if (button == buttonCanvasFilter_)
        delegate->buttonCanvasFilterClicked();
}

// Off is tested first and sent as nullopt, which turns auto framing off. Any type that framingOf
// does not know is dropped without a call.
void MainView::autoFramingOptionSelected(int raw) {
    const auto type = static_cast<ExpandableButtonType>(raw);
    auto* delegate = canvasDelegate();
    if (!delegate) return;
    if (type == ExpandableButtonType::autoFramingOff)
        delegate->selectAutoFramingMode(std::nullopt);
    else if (auto framing = framingOf(type))
        delegate->selectAutoFramingMode(framing);
}

void MainView::autoFramingSpeedSelected(int raw) {
    const auto type = static_cast<ExpandableButtonType>(raw);
    auto* delegate = canvasDelegate();
    if (!delegate) return;
    if (type == ExpandableButtonType::autoFramingSpeedSlow)
        delegate->selectAutoFramingSpeed(AutoFrameSettings::Speed::slow);
    else if (type == ExpandableButtonType::autoFramingSpeedMedium)
        delegate->selectAutoFramingSpeed(AutoFrameSettings::Speed::medium);
    else if (type == ExpandableButtonType::autoFramingSpeedFast)
        delegate->selectAutoFramingSpeed(AutoFrameSettings::Speed::fast);
}

// Disabling alone would not show, so the control is also dimmed to 30% alpha. Keeping both in one
// place stops them from drifting apart.
void MainView::setExpandableEnabled(ExpandableView* control, bool enabled) {
    control->setControlEnabled(enabled);
    setViewAlpha(control, enabled ? 1.0 : 0.3);
}

void MainView::updateAutoFramingControls(bool isAutoFraming, const AutoFrameSettings& settings) {
    // Asked on each update and not remembered. On a machine that cannot auto frame the scene's
    // settings are ignored and the controls stay dimmed.
    if (environment_.canAutoFrame && !environment_.canAutoFrame()) {
        showAutoFrameUnavailable();
        return;
    }
    if (isAutoFraming) {
        setExpandableEnabled(buttonCanvasAutoFrameSpeed_, true);
        setExpandableEnabled(buttonCanvasAutoFrameZoom_, true);
        buttonCanvasAutoFrameZoom_->setValue(settings.zoom);
        // The tables are indexed by the enum's numeric value, so their order has to match the
        // order of Framing and Speed in AutoFrameSettings. A framing with value 1 selects the
        // second entry, autoFramingCenter. A new enumerator without an entry here would read past
        // the end.
        static constexpr ExpandableButtonType framings[] = {ExpandableButtonType::autoFramingLeft,
                                                            ExpandableButtonType::autoFramingCenter,
                                                            ExpandableButtonType::autoFramingRight};
        static constexpr ExpandableButtonType speeds[] = {ExpandableButtonType::autoFramingSpeedSlow,
                                                          ExpandableButtonType::autoFramingSpeedMedium,
                                                          ExpandableButtonType::autoFramingSpeedFast};
        buttonCanvasAutoFrameFraming_->select(framings[static_cast<int>(settings.framing)]);
        buttonCanvasAutoFrameSpeed_->select(speeds[static_cast<int>(settings.speed)]);
        buttonCanvasAutoFrameZoom_->setValue(settings.zoom);
    } else {
        // Speed and zoom mean nothing without framing and are dimmed. The framing picker is not
        // disabled, because choosing an option there is how the user turns framing on.
        buttonCanvasAutoFrameFraming_->select(ExpandableButtonType::autoFramingOff);
        setExpandableEnabled(buttonCanvasAutoFrameSpeed_, false);
        setExpandableEnabled(buttonCanvasAutoFrameZoom_, false);
    }
}

void MainView::enableAutoFramingAdjustments() {
    // The presenter's request is still subject to the capability check: on a machine that cannot
    // auto frame, this call leaves both controls disabled.
    const bool capable = !environment_.canAutoFrame || environment_.canAutoFrame();
    setExpandableEnabled(buttonCanvasAutoFrameSpeed_, capable);
    setExpandableEnabled(buttonCanvasAutoFrameZoom_, capable);
}

void MainView::disableAutoFramingAdjustments() {
    setExpandableEnabled(buttonCanvasAutoFrameSpeed_, false);
    setExpandableEnabled(buttonCanvasAutoFrameZoom_, false);
}

// Disables all three controls, the framing picker included, unlike disableAutoFramingAdjustments,
// and puts the reason in their tooltips. Calling it repeatedly just sets the same state again.
void MainView::showAutoFrameUnavailable() {
    for (ExpandableView* control : std::initializer_list<ExpandableView*>{
             buttonCanvasAutoFrameFraming_, buttonCanvasAutoFrameSpeed_, buttonCanvasAutoFrameZoom_}) {
        setExpandableEnabled(control, false);
        control->setTooltipTitle(QString("Auto Frame Unavailable"));
        control->setTooltipDescription(
            QString("Auto Frame needs a graphics processor fast enough to find people in every picture."));
    }
}

void MainView::collapseExpandableControls(std::optional<CanvasControl> except) {
    // An empty optional compares unequal to every enumerator, so nullopt collapses all three
    // controls.
    if (except != CanvasControl::autoFrameFraming) buttonCanvasAutoFrameFraming_->collapse();
    if (except != CanvasControl::autoFrameSpeed) buttonCanvasAutoFrameSpeed_->collapse();
    if (except != CanvasControl::autoFrameZoom) buttonCanvasAutoFrameZoom_->collapse();
}

void MainView::fadeCanvasMenuView(QWidget* view, bool visible) {
    // A part with effects inside (the framing controls' dimmed alpha and
    // shadowed labels) switches at once (animateAlpha), still as the last
    // request.
    const double seconds = canvas::canvasMenuFadeSeconds;
    if (visible)
        fadeIn(view, seconds);
    else
        animateAlpha(view, 0.0, seconds, {.hideWhenDone = true});
}

// A view halfway through fading out at alpha 0.4 is not hidden yet, so it rises from 0.4 to 1
// without a jump to 0.
void MainView::fadeIn(QWidget* view, double seconds) {
    // A hidden view comes in from nothing; one on its way out turns back
    // from where it is; one that shows already stays as it is.
    if (view->isHidden()) setViewAlpha(view, 0.0);
    // The view must be unhidden before the animation, or the rise in alpha would run unseen.
    animateAlpha(view, 1.0, seconds, {.unhideFirst = true});
}

void MainView::setCanvasMenuVisible(bool visible) {
    fadeCanvasMenuView(viewCanvasMenu_, visible);
    fadeCanvasMenuView(viewContextualMenu_, visible);
    fadeCanvasMenuView(buttonCanvasSnapshot_, visible);
}

// Cancelling first drops a hide scheduled earlier, which would otherwise fade the menus out again
// under the user's pointer.
void MainView::showCanvasMenu() {
    dismissiveMenuTimer_.cancel();
    setCanvasMenuVisible(true);
}

void MainView::hideCanvasMenu() {
    dismissiveMenuTimer_.cancel();
    setCanvasMenuVisible(false);
}

// With `after` at two seconds, both menus fade in and the snapshot button fades out now, and the
// menus go two seconds later. Any show, hide or new schedule before then cancels the timer, so
// only the latest request counts.
void MainView::scheduleCanvasMenuHide(Duration after) {
    dismissiveMenuTimer_.cancel();
    fadeCanvasMenuView(viewCanvasMenu_, true);
    fadeCanvasMenuView(viewContextualMenu_, true);
    fadeCanvasMenuView(buttonCanvasSnapshot_, false);
    QPointer<MainView> weak(this);
    dismissiveMenuTimer_ = Timer::oneShot(*environment_.executor, after, [weak] {
        if (weak) weak->setCanvasMenuVisible(false);
    });
}

// Covers the whole contextual menu. Its panel takes its fixed size from the layout, and hidden
// controls take no room there, so it grows and shrinks with these calls. Enabled states and
// dimming are left as they were.
void MainView::showCameraControls() {
    for (QWidget* control :
         std::initializer_list<QWidget*>{buttonCanvasBlur_, buttonCanvasFilter_, buttonCanvasAutoFrameFraming_,
                                         buttonCanvasAutoFrameSpeed_, buttonCanvasAutoFrameZoom_})
        control->setVisible(true);
}

void MainView::hideCameraControls() {
    for (QWidget* control :
         std::initializer_list<QWidget*>{buttonCanvasBlur_, buttonCanvasFilter_, buttonCanvasAutoFrameFraming_,
                                         buttonCanvasAutoFrameSpeed_, buttonCanvasAutoFrameZoom_})
        control->setVisible(false);
}

void MainView::setBlurIcon(const char* name) { buttonCanvasBlur_->setIcon(mainViewIcon(name)); }

// Restores the title, shortcut and clickability but not the icon. After disableBlurButton the icon
// shows no blur until setBlurButtonOn is called, so a scene with blur on needs both calls.
void MainView::enableBlurButton() {
    buttonCanvasBlur_->setTooltipTitle("Cinematic Blur");
    buttonCanvasBlur_->setTooltipDescription(std::nullopt);
    buttonCanvasBlur_->setTooltipShortcut(QString("B"));
    buttonCanvasBlur_->setEnabled(true);
}

void MainView::disableBlurButton(const std::string& reason) {
    buttonCanvasBlur_->setTooltipTitle("Cinematic Blur unavailable");
    buttonCanvasBlur_->setTooltipDescription(QString::fromStdString(reason));
    // The shortcut is taken out of the tooltip while the button cannot be used; enableBlurButton
    // puts it back.
    buttonCanvasBlur_->setTooltipShortcut(std::nullopt);
    setBlurIcon("Icon-Canvas-No-Blur");
    buttonCanvasBlur_->setEnabled(false);
}

void MainView::setBlurButtonOn() { setBlurIcon("Icon-Canvas-Blur"); }

void MainView::setBlurButtonOff() { setBlurIcon("Icon-Canvas-No-Blur"); }

void MainView::enableFilterButton() {
    buttonCanvasFilter_->setTooltipTitle("Filters");
    buttonCanvasFilter_->setTooltipDescription(std::nullopt);
    buttonCanvasFilter_->setTooltipShortcut(QString("F"));
    buttonCanvasFilter_->setEnabled(true);
}

// Only the tooltip and the enabled state change here; the dot of an applied filter belongs to
// updateLayerIndicators.
void MainView::disableFilterButton() {
    buttonCanvasFilter_->setTooltipTitle("Filters only work with a camera");
    buttonCanvasFilter_->setTooltipDescription(QString("Add a camera to this scene to enable filters"));
    buttonCanvasFilter_->setTooltipShortcut(std::nullopt);
    buttonCanvasFilter_->setEnabled(false);
}

// Selection and the dots of updateLayerIndicators are separate marks, so a button can carry both.
// The screen button has no selected state here.
void MainView::setAddButtonsSelected(bool camera, bool image, bool text) {
    buttonCanvasCamera_->setSelected(camera);
    buttonCanvasImage_->setSelected(image);
    buttonCanvasText_->setSelected(text);
}

void MainView::updateLayerIndicators(bool camera, bool screen, bool image, bool text, bool filter) {
    buttonCanvasCamera_->setDotted(camera);
    buttonCanvasScreen_->setDotted(screen);
    buttonCanvasImage_->setDotted(image);
    buttonCanvasText_->setDotted(text);
    buttonCanvasFilter_->setDotted(filter);
}

// Uses the same fade as the menus, so the latest request wins: a showCanvasMenu after hiding the
// button brings it back.
void MainView::setSnapshotButtonHidden(bool hidden) { fadeCanvasMenuView(buttonCanvasSnapshot_, !hidden); }

void MainView::setAddToSceneHidden(bool hidden) {
    if (hidden)
        animateAlpha(viewAddToScene_, 0.0, canvas::addToSceneFadeSeconds, {.hideWhenDone = true});
    else
        fadeIn(viewAddToScene_, canvas::addToSceneFadeSeconds);
}

}  // namespace sorven::mainscreen
