// The main window's key filter offscreen: real key presses go through the
// application (shortcut override first, then the press, to the focused
// widget) and reach a recording presenter; what the filter lets pass
// reaches the focused widget and the windows' action shortcuts as before.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/main/view/MainViewKeyboard.h"
#include "kit/core/UndoManager.h"
#include "kit/settings/UserDefault.h"
#include "support/TestSupport.h"

namespace sorven::mainscreen {
namespace {

// Records the calls the filter makes as text, in order. The methods with empty bodies leave no
// trace, so an empty `calls` says nothing about them.
class RecordingPresenter final : public MainPresenterProtocol,
                                 public CanvasDelegate,
                                 public OverlayCameraDelegate,
                                 public OverlayImageDelegate,
                                 public OverlayTextDelegate,
                                 public SelectFilterDelegate,
                                 public OverlayScreenShareDelegate {
public:
    std::vector<std::string> calls;
    std::shared_ptr<Scene> removed;
    std::size_t committedOverlays = 0;

    void viewDidLoad() override { calls.push_back("viewDidLoad"); }
    void selectScene(const std::shared_ptr<Scene>&) override { calls.push_back("selectScene"); }
    // The index is part of the entry, which lets the tests see how a digit key maps to a scene.
    void selectScene(int index) override { calls.push_back("selectScene " + std::to_string(index)); }
    void selectNextScene() override { calls.push_back("selectNextScene"); }
    void selectPreviousScene() override { calls.push_back("selectPreviousScene"); }
    void confirmRemoveScene(const std::shared_ptr<Scene>& scene) override {
        calls.push_back("confirmRemoveScene");
        // Kept apart from the text so that a test can check that the very scene object the
        // environment supplied was passed on.
        removed = scene;
    }
    void confirmDeleteAllScenes() override { calls.push_back("confirmDeleteAllScenes"); }
    void confirmDeleteAllClips() override { calls.push_back("confirmDeleteAllClips"); }
    void closeAllPanels() override { calls.push_back("closeAllPanels"); }
    void closePanels(bool, bool, bool, bool, bool) override { calls.push_back("closePanels"); }
    void refreshCurrentSceneTile() override { calls.push_back("refreshCurrentSceneTile"); }
    void moveScenes(const std::vector<std::shared_ptr<Scene>>&) override { calls.push_back("moveScenes"); }

    void mouseEnteredCanvas() override {}
    void mouseExitedCanvas() override {}
    void mouseDownCanvas() override {}
    void buttonCanvasCameraClicked() override { calls.push_back("camera"); }
    void buttonCanvasScreenClicked() override { calls.push_back("screen"); }
    void buttonCanvasImageClicked() override { calls.push_back("image"); }
    void buttonCanvasTextClicked() override { calls.push_back("text"); }
    void buttonCanvasBlurClicked() override { calls.push_back("blur"); }
    void buttonCanvasFilterClicked() override { calls.push_back("filter"); }
    void buttonCanvasSnapshotClicked() override { calls.push_back("snapshot"); }
    void selectAutoFramingMode(std::optional<AutoFrameSettings::Framing>) override {}
    void selectAutoFramingSpeed(AutoFrameSettings::Speed) override {}
    void setAutoFramingZoom(double) override {}
    void toggleCameraGrid() override {}
    void toggleWatermark() override {}
    void toggleAlwaysOnTop() override {}
    void showScreenRecordingPermissionDialog() override {}

    void selectCamera(const std::optional<Camera>&, DeviceInformation::CaptureDevicePtr) override {}
    void showConnectPhoneDialog() override {}
    void cameraDrawerDidHide() override { calls.push_back("cameraDrawerDidHide"); }
    void updateImageOverlays(const std::vector<std::shared_ptr<OverlayImage>>& overlays) override {
        calls.push_back("updateImageOverlays");
        committedOverlays = overlays.size();
    }
    void closeImageEditor() override { calls.push_back("closeImageEditor"); }
    void showImageBehindHint() override {}
    void updateTextOverlays(const std::vector<std::shared_ptr<OverlayText>>&) override {}
    void closeTextEditor() override { calls.push_back("closeTextEditor"); }
    void showTextBehindHint() override {}
    void selectTheme(const Theme&) override {}
    void filterDrawerDidClose() override { calls.push_back("filterDrawerDidClose"); }
    void selectScreenSource(const ScreenCaptureSessionInputType&) override {}
    void screenShareDrawerDidClose() override { calls.push_back("screenShareDrawerDidClose"); }
    void show(const ToastNotice&) override {}

    // Hands over the record and leaves it empty, so each check covers the calls since the previous
    // one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

// The main window (a canvas, the scenes strip, the scene title field and a
// menu action on a key the shortcuts also use) and a second window.
class MainViewKeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        // The window is a member, while the widgets below are created with `new` and become its
        // children through the layouts. Qt deletes them with the window, so the raw pointers must
        // not be deleted by hand.
        auto* layout = new QVBoxLayout(&window);
        mainView = new QWidget;
        auto* mainLayout = new QVBoxLayout(mainView);
        canvas = new QWidget;
        // A plain widget does not take the keyboard focus by default. Without this policy the
        // canvas and the strip could not serve as focus targets for the key presses.
        canvas->setFocusPolicy(Qt::StrongFocus);
        strip = new QWidget;
        strip->setFocusPolicy(Qt::StrongFocus);
        titleField = new QLineEdit;
        mainLayout->addWidget(canvas);
        mainLayout->addWidget(strip);
        mainLayout->addWidget(titleField);
        layout->addWidget(mainView);
        // Ctrl+Shift+C is also a shortcut of the filter and Ctrl+G is not, so one action shows
        // that a taken key does not fire twice and the other that a free key still gets through.
        for (const char* keys : {"Ctrl+Shift+C", "Ctrl+G"}) {
            auto* action = new QAction(keys, &window);
            action->setShortcut(QKeySequence(keys));
            window.addAction(action);
            actions.push_back(action);
        }

        // The callbacks read the fixture's fields at each key press, so a test changes `live`,
        // `panels` or `microphone` between presses without rebuilding the filter.
        MainViewKeyboard::Environment environment;
        environment.mainView = mainView;
        environment.scenesStrip = strip;
        environment.isLive = [this] { return live; };
        environment.currentScene = [this] { return scene; };
        environment.openPanels = [this] { return panels; };
        // The same overlay twice is enough, since only the count is checked: a commit of the image
        // editor must pass on both.
        environment.imageEditorOverlays = [] {
            return std::vector<std::shared_ptr<OverlayImage>>(2, std::make_shared<OverlayImage>());
        };
        // Steps inside a panel are recorded here and not in the presenter's calls, so the tests
        // can tell which of the two routes a key took.
        environment.panelStep = [this](ShortcutAction action) { steps.push_back(action); };
        environment.microphoneAvailable = [this] { return microphone; };
        environment.audioIsMuted = &audioIsMuted;
        environment.undoManager = &undo;
        keyboard = std::make_unique<MainViewKeyboard>(MainViewKeyboard::Presenter::of(presenter), environment);

        window.show();
        window.activateWindow();
        // Focus follows the active window, so the window has to be active before `focus` can
        // succeed. On a platform without activation the set-up fails here rather than in each key
        // check.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        focus(canvas);
    }

    void focus(QWidget* widget) {
        widget->setFocus();
        // A fatal failure here ends this helper but not the test that called it, so the presses
        // that follow would still be sent and may report further failures.
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }

    // To the focused widget, as the keyboard would.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // `keyClick` has overloads for widgets and for windows, and the cast chooses the widget
        // one, which a bare null pointer would leave ambiguous.
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    }

    int triggered(std::size_t action) const { return triggers[action]; }

    // Counting begins when a test calls this, and the counters stay at zero otherwise. `triggers`
    // has one slot for each of the two actions created in `SetUp`, so a third action would need a
    // larger array.
    void countTriggers() {
        for (std::size_t i = 0; i < actions.size(); ++i)
            QObject::connect(actions[i], &QAction::triggered, &window, [this, i] { ++triggers[i]; });
    }

    QWidget window;
    QWidget* mainView = nullptr;
    QWidget* canvas = nullptr;
    QWidget* strip = nullptr;
    QLineEdit* titleField = nullptr;
    std::vector<QAction*> actions;
    int triggers[2] = {0, 0};

    bool live = true;
    std::shared_ptr<Scene> scene = Scene::make("Scene 1");
    OpenPanels panels;
    std::vector<ShortcutAction> steps;
    bool microphone = true;
    // The folder, the store in it and the setting in the store depend on each other in this order,
    // and so must be declared in this order.
    test::TempDir dir;
    DefaultsStore store{dir / "settings.json"};
    // No default value is given, so the setting begins as unset rather than false, a state the
    // mute test starts from.
    UserDefault<bool> audioIsMuted{"audioIsMuted", std::nullopt, store};
    UndoManager undo;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    // Declared last and so destroyed first, while the widgets, the setting and the undo history
    // that the filter was given still exist.
    std::unique_ptr<MainViewKeyboard> keyboard;
};

// Digits count from one while scene indexes count from zero, and 0 stands for the tenth: key 1
// selects index 0 and key 0 selects index 9.
TEST_F(MainViewKeyboardTest, ShortcutsReachThePresenterAndNoActionShortcutOfTheWindow) {
    countTriggers();
    press(Qt::Key_1);
    press(Qt::Key_0);
    press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(presenter->take(), (Calls{"selectScene 0", "selectScene 9", "blur", "camera"}));
    EXPECT_EQ(triggered(0), 0) << "the window's Ctrl+Shift+C fired too";

    // A key the shortcuts leave alone still reaches the window's action.
    press(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(triggered(1), 1);

    // Off the live program the toolbar's keys do nothing, and still reach no action.
    live = false;
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(presenter->take(), Calls{});
    EXPECT_EQ(triggered(0), 0);
}

TEST_F(MainViewKeyboardTest, CtrlShiftMFlipsTheStoredMuteOnlyWithAMicrophone) {
    // Unset counts as not muted.
    press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(audioIsMuted.wrappedValue(), true);
    press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    // Read through a second store opened on the same file, so the check proves that the value
    // reached the file and not just the first store's memory.
    EXPECT_EQ(DefaultsStore(store.file()).object("audioIsMuted"), DefaultsStore::Value::plain(false));
    microphone = false;
    press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    // The stored value was false after the second press. A third flip would have made it true, so
    // false here shows that the key was without effect.
    EXPECT_EQ(audioIsMuted.wrappedValue(), false);
}

TEST_F(MainViewKeyboardTest, AShortcutOverrideIsAcceptedForTakenKeysOnly) {
    const auto override = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::ShortcutOverride, key, modifiers);
        // A key event starts out accepted, so it has to be ignored first. Otherwise a key that
        // nobody claims would look taken.
        event.ignore();
        QApplication::sendEvent(canvas, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(override(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(override(Qt::Key_3, Qt::NoModifier));
    EXPECT_FALSE(override(Qt::Key_G, Qt::ControlModifier));
    // The modifiers are part of the match: 3 alone is a scene key, but Alt+3 is left to others.
    EXPECT_FALSE(override(Qt::Key_3, Qt::AltModifier));
    // Asking acts on nothing: the press that follows does.
    EXPECT_EQ(presenter->take(), Calls{});
}

TEST_F(MainViewKeyboardTest, ATextFieldWithTheFocusKeepsItsKeysButNotTheToolbarShortcuts) {
    focus(titleField);
    // The digits are typed into the field and select no scene. Backspace then shortens "12ab" to
    // "12a", Escape changes nothing, and Ctrl+Backspace removes the rest as one word.
    QTest::keyClicks(titleField, "12ab");
    press(Qt::Key_Backspace);
    press(Qt::Key_Escape);
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(presenter->take(), Calls{});
    EXPECT_EQ(titleField->text(), "");  // Ctrl+Backspace took the word that was left

    QTest::keyClicks(titleField, "scene");
    QSignalSpy returned(titleField, &QLineEdit::returnPressed);
    press(Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);

    // The standard edit actions are the field's own.
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(titleField->selectedText(), "scene");
    // The text is still selected, so "x" replaces "scene", and Ctrl+Z brings it back. The field's
    // own undo did that, not the application's history.
    QTest::keyClicks(titleField, "x");
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(titleField->text(), "scene");

    // Ctrl+Shift combinations of the toolbar type nothing into a field, so they are taken even
    // while one has the focus.
    press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(presenter->take(), Calls{"text"});
}

// With the focus in a second window, 1 and Return are left alone, while Ctrl+Shift+S still reaches
// the presenter. Back on the strip, the plain digit 2 selects index 1.
TEST_F(MainViewKeyboardTest, PlainKeysActOnlyWhileAViewOfTheMainWindowHasTheFocus) {
    QWidget other;
    auto* field = new QWidget(&other);
    field->setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    focus(field);
    press(Qt::Key_1);
    press(Qt::Key_Return);
    press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(presenter->take(), Calls{"screen"});

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focus(strip);
    press(Qt::Key_2);
    EXPECT_EQ(presenter->take(), Calls{"selectScene 1"});
}

TEST_F(MainViewKeyboardTest, CtrlDeleteAsksToRemoveTheCurrentSceneFromTheScenesStrip) {
    // The canvas has the focus from `SetUp`, so the first press shows that being in the main
    // window is not enough: the strip itself must be focused. There Delete and Backspace both ask,
    // and off the live program neither would act on the scene.
    press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(presenter->take(), Calls{});
    focus(strip);
    press(Qt::Key_Delete, Qt::ControlModifier);
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(presenter->take(), (Calls{"confirmRemoveScene", "confirmRemoveScene"}));
    EXPECT_EQ(presenter->removed, scene);
    live = false;
    press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(presenter->take(), Calls{});
}

TEST_F(MainViewKeyboardTest, PanelsGetTheirKeysOnePanelAPress) {
    // With both panels open, Escape goes to the camera drawer alone. The recorder closes nothing,
    // so the drawer still counts as open for Down and Up, which become lens steps, and the test
    // has to clear the flag itself.
    panels.cameraDrawer = panels.imageEditor = true;
    press(Qt::Key_Escape);
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    EXPECT_EQ(presenter->take(), Calls{"cameraDrawerDidHide"});
    EXPECT_EQ(steps, (std::vector{ShortcutAction::nextLens, ShortcutAction::previousLens}));

    panels.cameraDrawer = false;
    // With the drawer gone the image editor is next in line: Return commits its two overlays and
    // Escape closes it.
    press(Qt::Key_Return);
    press(Qt::Key_Escape);
    EXPECT_EQ(presenter->take(), (Calls{"updateImageOverlays", "closeImageEditor"}));
    EXPECT_EQ(presenter->committedOverlays, 2u);

    // Flags that are not named go back to their defaults, so this also closes the image editor
    // left open above.
    panels = {.textEditor = true};
    steps.clear();
    // Copy, delete and commit become panel steps for the text editor, while its Escape goes to the
    // presenter like that of the other panels.
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_Backspace);
    press(Qt::Key_Return);
    EXPECT_EQ(steps, (std::vector{ShortcutAction::copyTextLayer, ShortcutAction::deleteTextLayer,
                                  ShortcutAction::commitTextLayers}));
    press(Qt::Key_Escape);
    // Two drawers are open and one Escape closes only the filter drawer. The screen-share drawer
    // gets its own press next, and the last Escape, with no panel open, adds no call.
    panels = {.filterDrawer = true, .screenShareDrawer = true};
    press(Qt::Key_Escape);
    panels = {.screenShareDrawer = true};
    press(Qt::Key_Escape);
    panels = {};
    press(Qt::Key_Escape);
    EXPECT_EQ(presenter->take(), (Calls{"closeTextEditor", "filterDrawerDidClose", "screenShareDrawerDidClose"}));
}

TEST_F(MainViewKeyboardTest, OnePressArrivingTwiceAndHeldKeysPass) {
    // Taken, the press is accepted; passed, the canvas ignores it.
    const auto taken = [&](QKeyEvent& event) {
        QApplication::sendEvent(canvas, &event);
        return event.isAccepted();
    };
    // The same event object is sent twice, as when one press comes past the filter again on its
    // way. It is acted on the first time and passed the second, so scene 0 is selected once.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_TRUE(taken(first));
    EXPECT_FALSE(taken(first));
    // An auto-repeated press is passed on even though 2 is a scene key, so holding a digit does
    // not select its scene over and over.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2", /*autorep=*/true);
    EXPECT_FALSE(taken(held));
    EXPECT_EQ(presenter->take(), Calls{"selectScene 0"});

    // Released and pressed again: a new press.
    press(Qt::Key_1);
    press(Qt::Key_1);
    EXPECT_EQ(presenter->take(), (Calls{"selectScene 0", "selectScene 0"}));
}

TEST_F(MainViewKeyboardTest, UndoOutsideTextStepsTheApplicationsHistoryAndAGonePresenterGetsNothing) {
    int undone = 0, redone = 0;
    undo.registerUndo(
        [&] {
            ++undone;
            // Registering from inside an undo handler records the reverse step, which makes it
            // available to redo. Ctrl+Shift+Z then runs it once.
            undo.registerUndo([&] { ++redone; });
        },
        "Split clip");
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone, 1);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(redone, 1);

    // After the reset there is no recorder left to ask, so the test checks that the presses do no
    // harm and that the digit is still accepted instead of falling through to the canvas.
    presenter.reset();
    press(Qt::Key_1);
    press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    // Taken all the same: nothing else acts on them.
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, "4");
    QApplication::sendEvent(canvas, &digit);
    EXPECT_TRUE(digit.isAccepted());
}

}  // namespace
}  // namespace sorven::mainscreen
