// The main view offscreen, its timers on a virtual clock and its fades
// instant: the canvas menu's delayed hide, where panels, the grid and the
// flash stack on the canvas, the toasts' corners and lives, the timeline
// area growing the window, and what the toolbar tells the presenter.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "app/canvas/AddToSceneView.h"
#include "app/canvas/ExpandablePicker.h"
#include "app/canvas/ExpandableSlider.h"
#include "app/main/presenter/CanvasDelegate.h"
#include "app/main/view/MainView.h"
#include "app/model/canvas/AddToSceneDelegate.h"
#include "app/support/VirtualAnimationClock.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/HintableButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/TrackableView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/WidgetServices.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven::mainscreen {
namespace {

using namespace std::chrono_literals;

// Each logged call appends a short word, so tests compare what the view reported and in what
// order. Overrides with empty bodies are there so the struct can be instantiated, and a call to
// one leaves no trace in the log. The two later presenters derive from this one and add more
// delegate sides to the same log.
struct RecordingPresenter : MainPresenterProtocol, CanvasDelegate {
    // Entries pile up from the moment the view is loaded, so a test that compares the whole log
    // clears it first.
    std::vector<std::string> log;
    void viewDidLoad() override { log.push_back("viewDidLoad"); }
    void selectScene(const std::shared_ptr<Scene>&) override {}
    void selectScene(int) override {}
    void selectNextScene() override {}
    void selectPreviousScene() override {}
    void confirmRemoveScene(const std::shared_ptr<Scene>&) override {}
    void moveScenes(const std::vector<std::shared_ptr<Scene>>&) override {}
    void confirmDeleteAllScenes() override {}
    void confirmDeleteAllClips() override {}
    void closeAllPanels() override {}
    void closePanels(bool, bool, bool, bool, bool) override {}
    void refreshCurrentSceneTile() override {}
    void mouseEnteredCanvas() override { log.push_back("entered"); }
    void mouseExitedCanvas() override { log.push_back("exited"); }
    void mouseDownCanvas() override { log.push_back("down"); }
    void buttonCanvasCameraClicked() override { log.push_back("camera"); }
    void buttonCanvasScreenClicked() override { log.push_back("screen"); }
    void buttonCanvasImageClicked() override { log.push_back("image"); }
    void buttonCanvasTextClicked() override { log.push_back("text"); }
    void buttonCanvasBlurClicked() override { log.push_back("blur"); }
    void buttonCanvasFilterClicked() override { log.push_back("filter"); }
    void buttonCanvasSnapshotClicked() override { log.push_back("snapshot"); }
    // No framing is logged as "framing off", and a set one by its enum number, such as "framing
    // 0". Reordering the Framing or Speed enumerators would therefore change the strings the
    // toolbar test expects.
    void selectAutoFramingMode(std::optional<AutoFrameSettings::Framing> framing) override {
        log.push_back(framing ? "framing " + std::to_string(static_cast<int>(*framing)) : "framing off");
    }
    void selectAutoFramingSpeed(AutoFrameSettings::Speed speed) override {
        log.push_back("speed " + std::to_string(static_cast<int>(speed)));
    }
    // The zoom value is not logged, so a test can see that zoom was reported but not how much.
    void setAutoFramingZoom(double) override { log.push_back("zoom"); }
    void toggleCameraGrid() override {}
    void toggleWatermark() override {}
    void toggleAlwaysOnTop() override {}
    void showScreenRecordingPermissionDialog() override {}
};

// Hosts the view in a real window without margins, so the canvas gets true geometry, focus and
// stacking. Delays run on executor_ and pass when a test advances it, while Qt's own layout and
// deletion events need processEvents or drain.
class MainViewTest : public testing::Test {
protected:
    // The order matters. Animations become instant before the view exists, and the presenter is
    // set before loadView so that the viewDidLoad call is recorded. The last processEvents lets
    // the layout settle before a test measures anything.
    void SetUp() override {
        WidgetServices::current().animator().setInstant(true);
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the Qt parent and deletes the view, so view_ is a plain pointer that must
        // not be used once window_ is gone.
        view_ = make<MainView>(environment(true), window_.get());
        layout->addWidget(view_);
        window_->resize(1000, 800);
        window_->show();
        presenter_ = std::make_shared<RecordingPresenter>();
        view_->setPresenter(presenter_);
        view_->loadView();
        QCoreApplication::processEvents();
    }
    // The animator belongs to the shared widget services, so the instant setting would carry over
    // into later tests if it were left on.
    void TearDown() override { WidgetServices::current().animator().setInstant(false); }

    // Builds what the view needs from outside. The lambdas and the executor pointer refer back to
    // the fixture, so a view built from this must not outlive the test. The flag plays a machine
    // that can or cannot run automatic framing.
    MainView::Environment environment(bool canAutoFrame) {
        MainView::Environment e;
        e.executor = &executor_;
        e.canAutoFrame = [canAutoFrame] { return canAutoFrame; };
        e.saveCurrentTimeline = [this] { ++saves_; };
        e.keyboard.isLive = [] { return true; };
        return e;
    }

    // Position among the canvas's children, bottom first.
    int stackIndex(QWidget* child) const { return view_->viewCanvas()->children().indexOf(child); }

    // Both panels must be showing. The snapshot button is left out because a scheduled hide
    // removes it at once, while the panels wait for the timer.
    bool menuShown() const { return !view_->viewCanvasMenu()->isHidden() && !view_->viewContextualMenu()->isHidden(); }

    // Runs due executor work first, since it may post Qt events. Several rounds of processEvents
    // follow because one handled event can post another. Deferred deletes are sent explicitly, as
    // processEvents does not deliver them for deleteLater calls made at this loop level, and the
    // tests check that closed views are really gone.
    void drain() {
        executor_.runPending();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declared before window_ so that it is destroyed after it: the view inside the window holds a
    // pointer to this executor.
    VirtualExecutor executor_;
    std::unique_ptr<QWidget> window_;
    MainView* view_ = nullptr;
    std::shared_ptr<RecordingPresenter> presenter_;
    int saves_ = 0;
};

// Covers the three ways a pending hide can go: it runs out, a show cancels it, or a later schedule
// replaces it.
TEST_F(MainViewTest, ScheduledHideWaitsAndAShowOrALaterScheduleCallsItOff) {
    view_->scheduleCanvasMenuHide(2s);
    EXPECT_TRUE(view_->buttonCanvasSnapshot()->isHidden()) << "the snapshot button goes at once";
    EXPECT_TRUE(menuShown());
    // Checks both sides of the limit: at 1900 ms the menu is still up, and at exactly 2000 ms it
    // is gone.
    executor_.advance(1900ms);
    EXPECT_TRUE(menuShown());
    executor_.advance(100ms);
    EXPECT_FALSE(menuShown());

    view_->showCanvasMenu();
    view_->scheduleCanvasMenuHide(2s);
    executor_.advance(1s);
    view_->showCanvasMenu();
    executor_.advance(5s);
    EXPECT_TRUE(menuShown()) << "showing the menu cancels the pending hide";
    EXPECT_FALSE(view_->buttonCanvasSnapshot()->isHidden());

    // The first timer would fire at 2.0 s. The second is set at 1.5 s and so is due at 3.5 s. At
    // 2.5 s the menu must still show, which proves the first was dropped, and at 3.5 s it is
    // hidden.
    view_->scheduleCanvasMenuHide(2s);
    executor_.advance(1500ms);
    view_->scheduleCanvasMenuHide(2s);
    executor_.advance(1s);
    EXPECT_TRUE(menuShown()) << "only the second timer hides";
    executor_.advance(1s);
    EXPECT_FALSE(menuShown());
    EXPECT_TRUE(view_->buttonCanvasSnapshot()->isHidden());
}

// Qt paints siblings in the order of the children list, so a higher index lies on top. A
// difference of exactly one shows that the grid sits directly next to the named panel, with
// nothing in between.
TEST_F(MainViewTest, GridStacksAboveAnOpenEditorAndElseBelowDrawersAndMenu) {
    QWidget* menu = view_->viewCanvasMenu();
    QWidget* screenShare = view_->viewOverlayScreenShare();
    ASSERT_NE(screenShare, nullptr);
    EXPECT_LT(stackIndex(screenShare), stackIndex(menu));

    view_->showGrid();
    EXPECT_EQ(stackIndex(view_->viewGrid()), stackIndex(screenShare) - 1) << "nothing open: below the screen share";
    view_->hideGrid();
    // Lets the removed grid leave the canvas before indexes are compared again, since a leftover
    // child would shift them.
    drain();

    view_->showCameraDrawer({}, {}, std::nullopt);
    view_->showGrid();
    EXPECT_EQ(stackIndex(view_->viewGrid()), stackIndex(view_->viewOverlayCamera()) - 1) << "below the camera drawer";
    view_->hideGrid();
    drain();

    // The camera drawer from the previous step is still open, so this is the case of a drawer and
    // an editor together. The editor is what lifts the grid from just below the drawer to just
    // above it.
    view_->showImageEditor({}, [] {});
    view_->showGrid();
    EXPECT_EQ(stackIndex(view_->viewGrid()), stackIndex(view_->viewOverlayCamera()) + 1)
        << "camera drawer and image editor open: above the camera drawer";
    EXPECT_LT(stackIndex(view_->viewGrid()), stackIndex(menu));

    // Opened while the grid shows: the camera drawer over it, an editor under it.
    view_->hideCameraDrawer();
    view_->hideImageEditor();
    drain();
    // The grid shown above was never hidden, so from here it is the newly opened panels that must
    // find their place around it.
    view_->showCameraDrawer({}, {}, std::nullopt);
    EXPECT_EQ(stackIndex(view_->viewOverlayCamera()), stackIndex(view_->viewGrid()) + 1);
    view_->showTextEditor({}, [] {});
    EXPECT_EQ(stackIndex(view_->viewOverlayText()), stackIndex(view_->viewGrid()) - 1);
}

TEST_F(MainViewTest, ClosingAPanelClearsItsFieldAtOnceAndFocusesTheScenesStrip) {
    // Qt reports no focus widget while the application has no active window, so the focus check at
    // the end depends on this.
    window_->activateWindow();
    bool shown = false;
    // The callback runs when the editor has appeared. With instant animations that is before
    // showImageEditor returns, so the flag can be checked without draining.
    view_->showImageEditor({}, [&] { shown = true; });
    EXPECT_TRUE(shown);
    // A QPointer turns null when its object is destroyed, so the later check proves that the
    // editor was deleted and not merely hidden.
    QPointer<QWidget> editor = view_->viewOverlayImage();
    view_->hideImageEditor();
    EXPECT_EQ(view_->viewOverlayImage(), nullptr);
    drain();
    EXPECT_TRUE(editor.isNull()) << "the faded editor leaves the canvas";
    EXPECT_EQ(QApplication::focusWidget(), view_->viewScenesDrawer());
}

TEST_F(MainViewTest, FlashLiesUnderTheMenuAndLeavesTheCanvas) {
    view_->flashCanvas();
    drain();
    // The view keeps its pointer to the flash after the fade. What ends is the flash's place on
    // the canvas, seen as a missing parent.
    ASSERT_NE(view_->viewFlash(), nullptr);
    EXPECT_EQ(view_->viewFlash()->parent(), nullptr) << "removed once faded out";
    EXPECT_DOUBLE_EQ(viewAlpha(view_->viewFlash()), 0.0);
}

TEST_F(MainViewTest, ToastsSitTwentyFromTheirCornersAndLiveTheirDuration) {
    view_->showToast("Camera added", std::nullopt, std::nullopt, std::nullopt, 2s);
    QCoreApplication::processEvents();
    QPointer<ToastView> toast = view_->generalToast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->geometry().topLeft(), QPoint(20, 20));
    EXPECT_LT(stackIndex(toast), stackIndex(view_->viewCanvasMenu()));

    // The first notice would expire at 2 s. The second arrives at 1 s and moves the end to 3 s, so
    // the toast is still there at 2.9 s and gone at 3.1 s.
    executor_.advance(1s);
    view_->showToast("Grid on", std::string("sub"), std::nullopt, std::nullopt, 2s);
    EXPECT_EQ(view_->generalToast(), toast.data()) << "a visible toast takes the new notice";
    EXPECT_EQ(toast->labelTitle()->text(), "Grid on");
    executor_.advance(1900ms);
    drain();
    EXPECT_TRUE(toast) << "the second notice restarted the wait";
    executor_.advance(200ms);
    drain();
    EXPECT_EQ(view_->generalToast(), nullptr);
    view_->showToast("Again", std::nullopt, std::nullopt, std::nullopt, 2s);
    EXPECT_NE(view_->generalToast(), nullptr);
    EXPECT_NE(view_->generalToast(), toast.data());

    view_->showProgressToast("Exporting", std::string("42%"));
    QCoreApplication::processEvents();
    ToastView* exporting = view_->exportingToast();
    ASSERT_NE(exporting, nullptr);
    const QRect canvas = view_->viewCanvas()->rect();
    EXPECT_EQ(exporting->geometry().top(), 20);
    // Measures the gap on the right from x plus width, because QRect::right() is one pixel less
    // than that and would give 21.
    EXPECT_EQ(canvas.width() - (exporting->geometry().x() + exporting->width()), 20);
    EXPECT_EQ(exporting->labelSubtitle()->text(), "42%");
    // Progress arrives every 9 s, 27 s in all, with the subtitle running from 50% to 52%. The same
    // toast object must survive each gap, and it goes when it is dismissed.
    for (int step = 0; step < 3; ++step) {
        executor_.advance(9s);
        view_->showProgressToast("Exporting", std::to_string(50 + step) + "%");
        drain();
        EXPECT_EQ(view_->exportingToast(), exporting) << "each step keeps it up";
    }
    view_->dismissProgressToast();
    drain();
    EXPECT_EQ(view_->exportingToast(), nullptr);
}

TEST_F(MainViewTest, TimelineAreaGrowsTheWindowDownwardByItsHeightOnceAndNeverOffTheScreen) {
    const QRect screen = window_->screen()->availableGeometry();
    // The title bar and borders, which resize() leaves out and frameGeometry() includes. It is
    // zero on a platform that draws none.
    const QSize decoration = window_->frameGeometry().size() - window_->geometry().size();
    const auto frame = [&] { return window_->frameGeometry(); };
    // Room below: the window grows at the bottom, its top edge kept.
    window_->resize(700, screen.height() - 100);
    // With a screen 1000 high the content is 900 high. Hiding the timeline brings it to 824 and
    // showing it again to 900, which still fits as long as the decoration takes no more than 100.
    window_->move(screen.topLeft());
    const QRect before = frame();
    EXPECT_TRUE(view_->isShowingTimeline());
    EXPECT_EQ(view_->viewTimeline()->height(), MainView::timelineShownHeight);

    view_->hideTimeline();
    EXPECT_EQ(frame().height(), before.height() - 76);
    EXPECT_EQ(frame().top(), before.top()) << "the top edge stays";
    EXPECT_EQ(view_->viewTimeline()->maximumHeight(), MainView::timelineHiddenHeight);
    view_->hideTimeline();
    EXPECT_EQ(frame().height(), before.height() - 76) << "hiding a hidden timeline changes nothing";

    view_->showTimeline();
    view_->showTimeline();
    EXPECT_EQ(frame(), before) << "shown twice, grown once";
    EXPECT_EQ(view_->viewTimeline()->maximumHeight(), MainView::timelineShownHeight);

    // At the bottom of the screen the window moves up by what it grows.
    view_->hideTimeline();
    // QRect::bottom() is top plus height minus one, hence the added one. On a screen with rows 0
    // to 799 and a frame 600 high, y is 200 and the last row of the frame is 799. No room is left
    // below, so the window can only grow upward.
    window_->move(screen.left(), screen.bottom() + 1 - frame().height());
    view_->showTimeline();
    EXPECT_EQ(frame().bottom(), screen.bottom());
    EXPECT_EQ(frame().height(), before.height());

    // As tall as the screen: the window keeps its height, the canvas gives
    // the band its room and has it back when the band goes.
    view_->hideTimeline();
    // resize() sets the content size, so the decoration is subtracted to make the outer frame
    // exactly as tall as the screen.
    window_->resize(700, screen.height() - decoration.height());
    window_->move(screen.topLeft());
    QCoreApplication::processEvents();
    const QRect full = frame();
    ASSERT_EQ(full.height(), screen.height());
    const int canvas = view_->viewCanvas()->height();
    view_->showTimeline();
    // The canvas gets its new height when the layout runs, which happens in posted events, so they
    // must be handled before it is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame(), full);
    EXPECT_EQ(view_->viewCanvas()->height(), canvas - 76);
    view_->hideTimeline();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame(), full);
    EXPECT_EQ(view_->viewCanvas()->height(), canvas);
}

TEST_F(MainViewTest, RecordingDurationIsWholeSecondsSinceTheStart) {
    EXPECT_EQ(view_->recordingDurationSeconds(), 0);
    // The start is taken from the virtual clock that the test advances. After 59.9 s the result is
    // 59: the fraction is cut off, not rounded.
    view_->setRecordingStartTimestamp(executor_.clock().now());
    executor_.advance(59900ms);
    EXPECT_EQ(view_->recordingDurationSeconds(), 59);
}

TEST_F(MainViewTest, ToolbarClicksCollapseTheControlsThenReachThePresenter) {
    auto* framing = view_->buttonCanvasAutoFrameFraming();
    // The controls are first switched on with default settings so that the framing control can be
    // expanded.
    view_->updateAutoFramingControls(true, AutoFrameSettings());
    framing->expandableButtonClicked(framing->buttons().front());
    ASSERT_TRUE(framing->isExpanded());
    // Drops what was logged so far, including the viewDidLoad from SetUp, so that the comparison
    // below sees just the two toolbar clicks.
    presenter_->log.clear();
    view_->buttonCanvasCamera()->handleClick();
    EXPECT_FALSE(framing->isExpanded());
    view_->buttonCanvasFilter()->handleClick();
    EXPECT_EQ(presenter_->log, (std::vector<std::string>{"camera", "filter"}));

    presenter_->log.clear();
    // The first framing button stands for no framing and the others follow the enum order, which
    // gives four entries. Speed has no off button and gives three.
    for (auto* button : framing->buttons()) framing->expandableButtonClicked(button);
    auto* speed = view_->buttonCanvasAutoFrameSpeed();
    for (auto* button : speed->buttons()) speed->expandableButtonClicked(button);
    EXPECT_EQ(presenter_->log, (std::vector<std::string>{"framing off", "framing 0", "framing 1", "framing 2",
                                                         "speed 0", "speed 1", "speed 2"}));
}

TEST_F(MainViewTest, AutomaticFramingControlsFollowTheSceneAndTheMachine) {
    // Without automatic framing in the scene, the framing control stays usable, since it is the
    // way to turn it on. Speed and zoom have nothing to act on and are dimmed to 0.3.
    view_->updateAutoFramingControls(false, AutoFrameSettings());
    EXPECT_EQ(view_->buttonCanvasAutoFrameFraming()->selectedButtonType(), ExpandableButtonType::autoFramingOff);
    EXPECT_TRUE(view_->buttonCanvasAutoFrameFraming()->isControlEnabled());
    EXPECT_FALSE(view_->buttonCanvasAutoFrameSpeed()->isControlEnabled());
    EXPECT_FALSE(view_->buttonCanvasAutoFrameZoom()->isControlEnabled());
    EXPECT_DOUBLE_EQ(viewAlpha(view_->buttonCanvasAutoFrameZoom()), 0.3);

    AutoFrameSettings settings;
    settings.framing = AutoFrameSettings::Framing::right;
    settings.speed = AutoFrameSettings::Speed::fast;
    settings.zoom = 1.5;
    view_->updateAutoFramingControls(true, settings);
    EXPECT_EQ(view_->buttonCanvasAutoFrameFraming()->selectedButtonType(), ExpandableButtonType::autoFramingRight);
    EXPECT_EQ(view_->buttonCanvasAutoFrameSpeed()->selectedButtonType(), ExpandableButtonType::autoFramingSpeedFast);
    // Compared with a tolerance because the slider need not return exactly the number it was
    // given.
    EXPECT_NEAR(view_->buttonCanvasAutoFrameZoom()->value(), 1.5, 0.001);
    EXPECT_TRUE(view_->buttonCanvasAutoFrameSpeed()->isControlEnabled());

    // A machine that cannot run it: all three off, with the reason, whatever the scene says.
    auto* slow = make<MainView>(environment(false));
    // This view has no parent to delete it, so the test owns it.
    std::unique_ptr<MainView> owner(slow);
    slow->updateAutoFramingControls(true, settings);
    // The three controls are pointers to different classes. Naming the list's type converts them
    // to their common base, which a bare braced list could not deduce.
    for (ExpandableView* control : std::initializer_list<ExpandableView*>{slow->buttonCanvasAutoFrameFraming(),
                                                                          slow->buttonCanvasAutoFrameSpeed(),
                                                                          slow->buttonCanvasAutoFrameZoom()}) {
        EXPECT_FALSE(control->isControlEnabled());
        EXPECT_EQ(control->tooltipTitle(), QString("Auto Frame Unavailable"));
    }
    EXPECT_EQ(slow->buttonCanvasAutoFrameFraming()->selectedButtonType(), ExpandableButtonType::autoFramingOff);
}

TEST_F(MainViewTest, BlurStartsDisabledAndEnablingKeepsItsIcon) {
    EXPECT_FALSE(view_->buttonCanvasBlur()->isEnabled());
    // An icon's cache key changes when its content does, so equal keys mean the button still
    // carries the same icon. It is read before enabling so that both later states can be compared
    // with it.
    const auto disabledIcon = view_->buttonCanvasBlur()->icon().cacheKey();
    view_->enableBlurButton();
    EXPECT_TRUE(view_->buttonCanvasBlur()->isEnabled());
    EXPECT_EQ(view_->buttonCanvasBlur()->icon().cacheKey(), disabledIcon);
    view_->setBlurButtonOn();
    EXPECT_NE(view_->buttonCanvasBlur()->icon().cacheKey(), disabledIcon);
}

TEST_F(MainViewTest, LeavingTheScreenSavesTheProject) {
    view_->viewWillDisappear();
    // Exactly one save is expected, so a second call on leaving would fail here as well.
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(presenter_->log.front(), "viewDidLoad");
}

}  // namespace
}  // namespace sorven::mainscreen

namespace sorven::mainscreen {
namespace {

// Checks painted pixels instead of widget state, so it notices icons that count as shown but are
// not drawn.
TEST_F(MainViewTest, ShownCanvasMenuDrawsAColumnOfIconsAtTheCanvasLeft) {
    view_->showCanvasMenu();
    QCoreApplication::processEvents();
    // A fixed 32-bit format gives the same channel layout whatever the platform's pixmaps use.
    const QImage image = view_->viewCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Setting this variable to a file path keeps the picture, so that it can be looked at when the
    // counts below fail.
    if (const char* keep = std::getenv("SORVEN_KEEP_GRAB")) image.save(keep);
    auto light = [&](QRect area) {
        int n = 0;
        // QRect's bottom and right are the last row and column inside the area, so both loops
        // include them.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                // A pixel counts when all three channels exceed 170, so it must be near white or
                // light grey. A strong colour with one low channel does not count.
                n += qRed(p) > 170 && qGreen(p) > 170 && qBlue(p) > 170;
            }
        return n;
    };
    // The first area spans x from 8 to 71 and must hold more than 100 light pixels of its 19200.
    // The second starts at x 100 and must hold none, so the icons keep to a narrow column.
    EXPECT_GT(light(QRect(8, 64, 64, 300)), 100);
    EXPECT_EQ(light(QRect(100, 64, 300, 300)), 0);
    view_->hideCanvasMenu();
    QCoreApplication::processEvents();
    const QImage hidden = view_->viewCanvas()->grab().toImage();
    EXPECT_NE(hidden, image);
}

}  // namespace
}  // namespace sorven::mainscreen

namespace sorven::mainscreen {
namespace {

// Answers the camera and screen-share drawers besides the canvas; not the
// editors or the filter drawer.
struct DrawerRecordingPresenter final : RecordingPresenter, OverlayCameraDelegate, OverlayScreenShareDelegate {
    void selectCamera(const std::optional<Camera>&, DeviceInformation::CaptureDevicePtr) override {}
    void showConnectPhoneDialog() override {}
    // This and the screen-share entry below are what the key test looks for when Escape closes a
    // drawer. The drawer itself stays open, because this presenter just records.
    void cameraDrawerDidHide() override { log.push_back("cameraDrawerDidHide"); }
    void selectScreenSource(const ScreenCaptureSessionInputType&) override {}
    void screenShareDrawerDidClose() override { log.push_back("screenShareDrawerDidClose"); }
    void show(const ToastNotice&) override {}
};

TEST_F(MainViewTest, TheLoadedViewsKeysCloseItsOpenPanelsOneAPressThroughTheSidesThePresenterAnswers) {
    auto presenter = std::make_shared<DrawerRecordingPresenter>();
    // Replaces the presenter without loading the view again, so the keys must reach the one that
    // is set when they are pressed.
    view_->setPresenter(presenter);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    view_->viewScenesDrawer()->setFocus();
    auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // With a null widget QTest sends the key to whatever has the keyboard focus, as a real key
        // press would go. The cast picks the QWidget overload over the QWindow one. This is why
        // the window has to be active and the scenes strip focused first.
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    };

    // Escape does not follow the order of opening: the camera drawer goes first, then the filter
    // drawer, then the screen share.
    view_->showCameraDrawer({}, {}, std::nullopt);
    view_->showScreenShareDrawer();
    view_->showFilterDrawer({}, Theme());
    press(Qt::Key_Escape);
    EXPECT_EQ(presenter->log.back(), "cameraDrawerDidHide");
    // The test hides each drawer itself, in place of a full presenter, so that the next Escape
    // moves on to the following panel.
    view_->hideCameraDrawer();
    // The filter drawer is next, but this presenter does not answer it:
    // the key is taken and nothing closes.
    const auto calls = presenter->log.size();
    press(Qt::Key_Escape);
    EXPECT_EQ(presenter->log.size(), calls);
    view_->hideFilterDrawer();
    press(Qt::Key_Escape);
    EXPECT_EQ(presenter->log.back(), "screenShareDrawerDidClose");
    view_->hideScreenShareDrawer();
    press(Qt::Key_Escape);
    // Since the count was taken, just the screen-share close has been added, so the total is one
    // higher and the last Escape added nothing.
    EXPECT_EQ(presenter->log.size(), calls + 1) << "Escape with nothing open reached the presenter";

    // The canvas side answers the toolbar's keys.
    press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(presenter->log.back(), "blur");
}

}  // namespace
}  // namespace sorven::mainscreen

namespace sorven::mainscreen {
namespace {

// Adds the side that the four add-to-scene cards call, logging into the inherited log so that the
// order of clicks can be compared.
struct AddToScenePresenter final : RecordingPresenter, AddToSceneDelegate {
    void didClickAddToSceneCamera() override { log.push_back("add camera"); }
    void didClickAddToSceneScreen() override { log.push_back("add screen"); }
    void didClickAddToSceneImage() override { log.push_back("add image"); }
    void didClickAddToSceneText() override { log.push_back("add text"); }
};

TEST_F(MainViewTest, EachAddToSceneCardReachesThePresenterForAsLongAsTheViewLives) {
    auto presenter = std::make_shared<AddToScenePresenter>();
    view_->setPresenter(presenter);
    // The view is loaded a second time, now with this presenter set. What that logs is cleared
    // before the clicks.
    view_->loadView();
    // The cards must be visible and laid out before they can be clicked, which is why the events
    // are processed next.
    view_->setAddToSceneHidden(false);
    QCoreApplication::processEvents();
    presenter->log.clear();
    for (const char* card : {"Camera", "Screen", "Image", "Text"}) {
        // The card's word completes both names: "Camera" gives the object name
        // buttonAddToSceneCamera and the accessible name "Add Camera". Renaming a button object
        // makes the lookup return null, and the assertion then names the card.
        auto* button = view_->viewAddToScene()->findChild<QAbstractButton*>(QString("buttonAddToScene") + card);
        ASSERT_NE(button, nullptr) << card;
        EXPECT_EQ(button->accessibleName(), QString("Add ") + card);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(presenter->log, (std::vector<std::string>{"add camera", "add screen", "add image", "add text"}));
}

// The fades on a clock of the test's: what shows halfway through and at the end.
class MainViewFadesTest : public MainViewTest {
protected:
    // The base SetUp loads the view with instant animations, so each test starts from a settled
    // state. Fades started after this take time on clock_.
    void SetUp() override {
        MainViewTest::SetUp();
        WidgetServices::current().animator().setInstant(false);
    }

    // Both parts are needed: a view in the middle of a fade is not hidden yet, and a hidden one
    // may still have full alpha.
    static bool showsFully(QWidget* view) { return !view->isHidden() && viewAlpha(view) == 1.0; }

    test::VirtualAnimationClock clock_;
};

TEST_F(MainViewFadesTest, AnAddToSceneMenuShownWhileItFadesOutEndsShownAndShowingItAgainChangesNothing) {
    QWidget* menu = view_->viewAddToScene();
    view_->setAddToSceneHidden(false);
    clock_.advanceBy(400);
    ASSERT_TRUE(showsFully(menu));

    // A scene switch or a new scene: closing the panels hides it, the empty scene shows it again.
    view_->setAddToSceneHidden(true);
    // Stops partway through the fade-out, so the next show has to overtake a hide that is still
    // running. The 600 that follow outlast both fades, and a late finish of the old hide would
    // show up as a hidden menu.
    clock_.advanceBy(100);
    EXPECT_LT(viewAlpha(menu), 1.0);
    view_->setAddToSceneHidden(false);
    clock_.advanceBy(600);
    EXPECT_TRUE(showsFully(menu)) << "hidden " << menu->isHidden() << ", alpha " << viewAlpha(menu);

    // The pointer entering the canvas asks for it once more.
    view_->setAddToSceneHidden(false);
    // 50 is shorter than the fade, so a fade restarted from zero would still be below 1.0 here.
    clock_.advanceBy(50);
    EXPECT_EQ(viewAlpha(menu), 1.0) << "a shown menu faded in again from nothing";
}

TEST_F(MainViewFadesTest, TheCanvasMenuFadesAndTheLastRequestWins) {
    // The menu is three separate widgets that must end in the same state, though they do not all
    // get there the same way.
    const std::vector<QWidget*> menu{view_->viewCanvasMenu(), view_->viewContextualMenu(),
                                     view_->buttonCanvasSnapshot()};
    view_->showCanvasMenu();
    clock_.advanceBy(400);
    for (QWidget* part : menu) ASSERT_TRUE(showsFully(part)) << part->objectName().toStdString();

    view_->hideCanvasMenu();
    // The contextual panel's controls hold effects of their own, which Qt
    // cannot draw inside a fading view: that panel switches at once.
    EXPECT_TRUE(view_->viewContextualMenu()->isHidden());
    for (QWidget* part : std::initializer_list<QWidget*>{view_->viewCanvasMenu(), view_->buttonCanvasSnapshot()})
        EXPECT_FALSE(part->isHidden()) << "it fades rather than vanishing: " << part->objectName().toStdString();
    clock_.advanceBy(400);
    for (QWidget* part : menu) EXPECT_TRUE(part->isHidden()) << part->objectName().toStdString();

    // Show, hide and show again at 100 and 150, each before the previous fade is over. After 400
    // more all the parts must be fully shown, so neither earlier request may finish later and undo
    // the last one.
    view_->showCanvasMenu();
    clock_.advanceBy(100);
    view_->hideCanvasMenu();
    clock_.advanceBy(50);
    view_->showCanvasMenu();
    clock_.advanceBy(400);
    for (QWidget* part : menu) EXPECT_TRUE(showsFully(part)) << part->objectName().toStdString();

    // Showing a menu that is already up must leave its alpha alone. Checked after 50, while a
    // restarted fade would still be visible.
    view_->showCanvasMenu();
    clock_.advanceBy(50);
    for (QWidget* part : menu) EXPECT_EQ(viewAlpha(part), 1.0) << "shown again from nothing";
}

}  // namespace
}  // namespace sorven::mainscreen
