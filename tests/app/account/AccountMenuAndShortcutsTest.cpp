// The user menu's commands and the scene shortcuts' stored form: the account
// address with and without a token, the sign-in window's mode and its
// refusal, the log-out confirmation; the twelve names, the key and modifier
// tables and what a recorder stores for a key combination; the screen views
// of opened windows.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QKeyCombination>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "account/AccountTestSupport.h"
#include "app/account/GlobalHotKeys.h"
#include "app/account/KeboardShortcutPreferenceView.h"
#include "app/account/PreferencesView.h"
#include "app/account/ScreenViewRecorder.h"
#include "app/account/ShortcutRecorder.h"
#include "app/account/StatusBarManager.h"
#include "app/account/UserMenuViewController.h"
#include "app/account/presenter/KeyboardShortcuts.h"
#include "app/account/presenter/SignInAvailability.h"
#include "app/account/presenter/UrlComponents.h"
#include "app/account/presenter/UserMenuPresenter.h"
#include "app/main/presenter/MainInteractor.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/StyledWindow.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/MainLoop.h"
#include "support/TestSupport.h"

namespace sorven::account {
namespace {

// Keeps the addresses instead of opening them, in the order they were asked for.
struct RecordingOpener final : UrlOpener {
    std::vector<std::string> opened;
    void open(const std::string& url) override { opened.push_back(url); }
};

// Showing a dialog runs none of its buttons. A test reads the recorded options and calls a
// button's action itself, which separates what happens on asking from what happens on answering.
struct RecordingDialogs final : DialogHost {
    struct Shown final : ShownDialog {
        bool isShowing() const override { return true; }
    };
    std::vector<DialogOptions> shown;
    std::shared_ptr<ShownDialog> show(DialogOptions options) override {
        shown.push_back(std::move(options));
        return std::make_shared<Shown>();
    }
};

// The callbacks capture this, and the environment holds the addresses of the opener and the
// dialogs, so a Menu must stay where it was built and outlive its presenters. Sign-in, resync,
// logout and dismiss all write to one list, which lets a test check their order as well as their
// number.
struct Menu {
    Menu() {
        e.showSignIn = [this](bool registerPage) { steps.push_back(registerPage ? "sign-up" : "sign-in"); };
        // Read when the presenter asks, not when the Menu is built, so a test can set the version,
        // token or sign-in state afterwards.
        e.lastLaunchedVersion = [this] { return lastLaunched; };
        e.accessToken = [this] { return token; };
        e.directLoginEndpoint = "https://accounts.test/direct-login?next=home";
        e.accountsEndpoint = "https://accounts.test";
        e.urlOpener = &opener;
        e.resyncCalendar = [this] { steps.push_back("resync"); };
        e.signedIn = [this] { return signedIn; };
        e.dialogs = &dialogs;
        e.logout = [this] { steps.push_back("logout"); };
        e.dismiss = [this] { steps.push_back("dismiss"); };
        e.main = &MainLoop::shared();
    }
    // Built anew on each call. A test changes the environment first and then asks for a presenter.
    UserMenuPresenter presenter() { return UserMenuPresenter(e); }

    UserMenuPresenter::Environment e;
    SorvenNotificationCenter notificationCenter;
    std::optional<std::string> lastLaunched, token;
    bool signedIn = false;
    RecordingOpener opener;
    RecordingDialogs dialogs;
    std::vector<std::string> steps;
};

TEST(UserMenuTest, MyAccountCarriesTheTokenOnlyToAnHttpsDirectLoginAddress) {
    struct Case {
        std::optional<std::string> token;
        std::string directLogin;
        std::string opened;
    };
    // In the first case the token replaces the query that was there: next=home is gone, the space
    // becomes %20 and the ampersand %26, which would otherwise start a second parameter. Without a
    // token, with a plain http address or with text that is no address, the accounts page opens
    // and no token is sent.
    for (const auto& c : std::vector<Case>{
             {"tok en&1", "https://accounts.test/direct-login?next=home",
              "https://accounts.test/direct-login?token=tok%20en%261"},
             {std::nullopt, "https://accounts.test/direct-login", "https://accounts.test"},
             {"t1", "http://accounts.test/direct-login", "https://accounts.test"},
             {"t1", "not a url", "https://accounts.test"},
         }) {
        Menu menu;
        menu.token = c.token;
        menu.e.directLoginEndpoint = c.directLogin;
        menu.presenter().openMyAccount();
        EXPECT_EQ(menu.opener.opened, std::vector<std::string>{c.opened}) << c.directLogin;
        // The menu closes exactly once on each of these paths, including the ones that fall back.
        EXPECT_EQ(menu.steps, std::vector<std::string>{"dismiss"});
        // Only the case that carries the token has a query to take apart. Parsing must give back
        // the original "tok en&1" as the value of a single item.
        if (c.token && c.opened != menu.e.accountsEndpoint) {
            const auto url = UrlComponents::parse(c.opened);
            ASSERT_TRUE(url && url->queryItems);
            ASSERT_EQ(url->queryItems->size(), 1u);
            EXPECT_EQ(url->queryItems->front().value, c.token);
        }
    }
}

TEST(UserMenuTest, LogInOpensSignUpOnlyBeforeAnyLaunchAndLogOutAsksFirst) {
    // An empty version counts the same as none, so both lead to the sign-up page, while "1.2"
    // leads to sign-in.
    for (const auto& [version, step] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, "sign-up"}, {"", "sign-up"}, {"1.2", "sign-in"}}) {
        Menu menu;
        menu.lastLaunched = version;
        menu.presenter().login();
        // Here the window is asked for first and the menu closes after it. Logging out goes the
        // other way round, as checked below.
        EXPECT_EQ(menu.steps, (std::vector<std::string>{step, "dismiss"}));
    }

    // The resync asks only for a signed-in user's calendar.
    for (const bool signedIn : {true, false}) {
        Menu menu;
        menu.signedIn = signedIn;
        menu.presenter().resyncCalendar();
        // A signed-out user's click still closes the menu; only the resync is left out.
        const std::vector<std::string> expected =
            signedIn ? std::vector<std::string>{"resync", "dismiss"} : std::vector<std::string>{"dismiss"};
        EXPECT_EQ(menu.steps, expected);
    }

    Menu menu;
    menu.presenter().logoutClicked();
    EXPECT_EQ(menu.steps, std::vector<std::string>{"dismiss"}) << "closed before it asks; nothing logged out yet";
    // Stops the test if the number is wrong, as the next lines read the first entry.
    ASSERT_EQ(menu.dialogs.shown.size(), 1u);
    const auto& dialog = menu.dialogs.shown[0];
    EXPECT_EQ(dialog.title, "Are you sure you want to log out?");
    EXPECT_EQ(dialog.message, "Your calendar won't be connected to Sorven until you log back in.");
    ASSERT_EQ(dialog.buttons.size(), 2u);
    EXPECT_EQ(dialog.buttons[0].title, "Cancel");
    EXPECT_EQ(dialog.buttons[0].role.kind, DialogButton::Kind::cancel);
    // Cancel carries no action, so there is nothing it could run by mistake.
    EXPECT_FALSE(dialog.buttons[0].action);
    EXPECT_EQ(dialog.buttons[1].title, "Log out");
    EXPECT_EQ(dialog.buttons[1].role.kind, DialogButton::Kind::primary);
    // Called by hand in place of a click. The logout step appears only now, which shows that it
    // hangs on this button and not on opening the dialog.
    dialog.buttons[1].action();
    EXPECT_EQ(menu.steps.back(), "logout");
}

TEST(UserMenuTest, LogInWhereTheSignInWindowCannotOpenSaysWhyInADialogAndOpensNothing) {
    // The three values are root, sandbox off and refused. Only root with the sandbox on is
    // refused; root with it off and an ordinary user both get through.
    for (const auto& [root, sandboxOff, refused] :
         std::vector<std::tuple<bool, bool, bool>>{{true, false, true}, {true, true, false}, {false, false, false}})
        EXPECT_EQ(SignInAvailability::unavailableReason(root, sandboxOff).has_value(), refused) << root << sandboxOff;

    Menu menu;
    menu.lastLaunched = "1.2";
    // The answer is worked out from fixed values, so the test does not depend on which user runs
    // it.
    menu.e.signInUnavailable = [] { return SignInAvailability::unavailableReason(true, false); };
    menu.presenter().login();
    EXPECT_EQ(menu.steps, std::vector<std::string>{"dismiss"}) << "no sign-in window";
    ASSERT_EQ(menu.dialogs.shown.size(), 1u);
    const auto& dialog = menu.dialogs.shown[0];
    EXPECT_EQ(dialog.title, "Log in is not available");
    // Must hold before the next line looks inside the optional text.
    ASSERT_TRUE(dialog.message);
    EXPECT_NE(dialog.message->find("root user"), std::string::npos);
    ASSERT_EQ(dialog.buttons.size(), 1u);
    EXPECT_EQ(dialog.buttons[0].title, "Ok");

    // Where it can open, the click opens it as before.
    Menu allowed;
    allowed.lastLaunched = "1.2";
    // An empty reason means that the window can open. Menu itself leaves this callback unset, and
    // login() goes ahead in that case too, as the test above shows.
    allowed.e.signInUnavailable = [] { return std::optional<std::string>(); };
    allowed.presenter().login();
    EXPECT_EQ(allowed.steps, (std::vector<std::string>{"sign-in", "dismiss"}));
    EXPECT_TRUE(allowed.dialogs.shown.empty());
}

TEST(ScreenViewRecorderTest, EveryScreenOpenedIsNamedAfterItsModulesViewAndNoOtherWindowIsAScreen) {
    std::vector<std::string> screens;
    // Created before any window, so that it sees each of them being shown. Its parent is the
    // application, which outlives this test, while its callback refers to the local list; that is
    // why it is deleted by hand below.
    auto* recorder =
        new ScreenViewRecorder([&](const std::string& name) { screens.push_back(name); }, QApplication::instance());
    {
        test::TempDir dir;
        DefaultsStore store(dir / "settings.json");
        // A screen: a styled window around a module's view, shown, hidden and shown again.
        std::unique_ptr<QWidget> preferences(PreferencesWireFrame::createWindow(store, nullptr));
        // A title can hold a user's own words, such as a project's name. The recorded name must
        // not be taken from it.
        preferences->setWindowTitle("Project of a user");
        preferences->show();
        // A widget shown inside a window is no new screen. It is declared after its parent and
        // therefore destroyed first, which takes it off the parent's list of children before the
        // parent deletes those.
        QWidget child(preferences.get());
        child.show();
        preferences->hide();
        // Showing the same window again counts as a second opening, hence two equal names in the
        // expected list.
        preferences->show();
        // No screens: the toolkit's dialog, a styled frame with nothing in
        // it, a file chooser, a pop-up, a notice.
        QDialog dialog;
        dialog.show();
        // The styled frame alone does not make a screen; it needs a module's view inside.
        std::unique_ptr<StyledWindow> empty(make<StyledWindow>());
        empty->show();
        QFileDialog chooser;
        // With the native dialog turned off, Qt shows its own widget, which the recorder could
        // take for a screen.
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.show();
        QFrame popup(nullptr, Qt::Popup);
        popup.show();
        QFrame notice(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        notice.show();
    }
    // Removed after the block has destroyed the windows and before the list that its callback
    // writes to goes away.
    delete recorder;
    EXPECT_EQ(screens, (std::vector<std::string>{"PreferencesView", "PreferencesView"}))
        << "opened twice; the title is no name";
}

TEST(UserMenuTest, TheMenuShowsTheEntriesOfTheSignInState) {
    Menu menu;
    for (const bool signedIn : {false, true}) {
        // Each view goes through three states. For a signed-out start it shows the login button,
        // showLoggedIn() hides it, and the logged-out notification brings it back. The signed-in
        // round runs the same way in reverse.
        auto* view = make<UserMenuViewController>(menu.e, signedIn, menu.notificationCenter);
        view->show();
        EXPECT_EQ(view->buttonLogin()->isVisible(), !signedIn);
        EXPECT_EQ(view->buttonMyAccount()->isVisible(), signedIn);
        EXPECT_EQ(view->viewSeparator()->isVisible(), signedIn);
        EXPECT_EQ(view->buttonLogout()->isVisible(), signedIn);
        EXPECT_EQ(view->buttonResyncCalendar()->isVisible(), signedIn);
        signedIn ? view->showLoggedOut() : view->showLoggedIn();
        EXPECT_EQ(view->buttonLogin()->isVisible(), signedIn);
        EXPECT_EQ(view->buttonLogout()->isVisible(), !signedIn);
        EXPECT_EQ(view->buttonResyncCalendar()->isVisible(), !signedIn);
        // The sign-in state the registry it was given tells of.
        menu.notificationCenter.notify<UserLoggedStateChanges>([&](UserLoggedStateChanges& o) {
            if (signedIn)
                o.userLoggedIn(User{});
            else
                o.userLoggedOut();
        });
        EXPECT_EQ(view->buttonLogin()->isVisible(), !signedIn);
        EXPECT_EQ(view->buttonLogout()->isVisible(), signedIn);
        // Goes before the next round starts, so there is one view at a time on the shared
        // notification centre.
        delete view;
    }
}

TEST(KeyboardShortcutsTest, TheTwelveNamesAreTheOnesTheMainScreenListensTo) {
    const auto& names = mainscreen::MainInteractor::sceneShortcutNames();
    // Equal sizes are required first, as the loop uses one index for both lists.
    ASSERT_EQ(names.size(), shortcuts::rows().size());
    // Compared position by position: the same names in another order would also fail.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], shortcuts::rows()[i].name);
    // Labels count from one while names count from zero, so the row labelled "Scene #1" is the one
    // stored as selectScene0.
    EXPECT_STREQ(shortcuts::rows()[0].label, "Switch to Scene #1:");
    EXPECT_STREQ(shortcuts::rows()[9].label, "Switch to Scene #10:");
    EXPECT_STREQ(shortcuts::rows()[10].label, "Previous Scene:");
    EXPECT_STREQ(shortcuts::rows()[11].label, "Next Scene:");
}

TEST(KeyboardShortcutsTest, KeyCombinationsStoreInTheClassicEncodingAndComeBack) {
    struct Case {
        QKeyCombination keys;
        std::optional<StoredShortcut> stored;
    };
    // Modifiers are added up from 256 for Ctrl, 512 for Shift, 2048 for Alt and 4096 for Meta, so
    // Meta+Shift gives 4608. A keypad digit has its own key code and adds no modifier bit. A
    // function key may stand alone. Key code 0 belongs to A, so zero must not be read as "no
    // shortcut".
    const std::vector<Case> cases{
        {Qt::ControlModifier | Qt::AltModifier | Qt::Key_2, StoredShortcut{0x13, 256 + 2048}},
        {Qt::ControlModifier | Qt::Key_A, StoredShortcut{0x00, 256}},
        {Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_Z, StoredShortcut{0x06, 4096 + 512}},
        {Qt::AltModifier | Qt::Key_Right, StoredShortcut{0x7C, 2048}},
        {QKeyCombination(Qt::Key_F5), StoredShortcut{0x60, 0}},
        {Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_7, StoredShortcut{0x59, 256}},
        {Qt::ControlModifier | Qt::Key_BracketLeft, StoredShortcut{0x21, 256}},
        // A key other applications type with is never taken globally.
        {QKeyCombination(Qt::Key_A), std::nullopt},
        {Qt::ShiftModifier | Qt::Key_2, std::nullopt},
        // Keys outside the table.
        {Qt::ControlModifier | Qt::Key_VolumeUp, std::nullopt},
        {Qt::ControlModifier | Qt::Key_F20, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto stored = ShortcutRecorder::storedShortcut(c.keys);
        EXPECT_EQ(stored, c.stored) << QKeySequence(c.keys).toString().toStdString();
        // A refused combination has no stored form to convert back.
        if (!stored) continue;
        // The way back must restore the keypad flag as well, although the modifier sum does not
        // hold it; the key code alone tells.
        EXPECT_EQ(ShortcutRecorder::keyCombination(*stored), c.keys);
        // The same shortcut must also survive being written as text and read again.
        EXPECT_EQ(shortcuts::decode(shortcuts::encode(*stored)), stored);
    }
    // Fixes the exact text: key code first, plain decimal numbers and no spaces.
    EXPECT_EQ(shortcuts::encode({0x13, 2304}), R"({"carbonKeyCode":19,"carbonModifiers":2304})");
}

TEST(KeyboardShortcutsTest, StoredTextsThatAreNotTheStoredFormAreNoShortcut) {
    // Covers texts that are no JSON object, a missing field, a number given as a string, a
    // fraction, a modifier value of 1 that matches none of the four bits, and key codes outside
    // the table on both sides, -1 and 255. Each one must give no shortcut rather than a partly
    // filled one.
    for (const char* text :
         {"", "{}", "[]", "not json", R"({"carbonKeyCode":19})", R"({"carbonKeyCode":"19","carbonModifiers":256})",
          R"({"carbonKeyCode":19.5,"carbonModifiers":256})", R"({"carbonKeyCode":19,"carbonModifiers":1})",
          R"({"carbonKeyCode":-1,"carbonModifiers":256})", R"({"carbonKeyCode":255,"carbonModifiers":256})"})
        EXPECT_EQ(shortcuts::decode(text), std::nullopt) << text;

    test::TempDir dir;
    DefaultsStore store(dir / "settings.json");
    // A name that was never stored loads as no shortcut.
    EXPECT_EQ(shortcuts::load(store, "selectScene9"), std::nullopt);
    shortcuts::store(store, "selectScene9", StoredShortcut{0x19, 256});
    // The entry is a string containing JSON, not a JSON object, and its key is the shortcut's name
    // behind a fixed prefix.
    const auto value = store.object("KeyboardShortcuts_selectScene9");
    ASSERT_TRUE(value && value->json.is_string());
    EXPECT_EQ(nlohmann::json::parse(value->json.get<std::string>()),
              (nlohmann::json{{"carbonKeyCode", 0x19}, {"carbonModifiers", 256}}));
    // Read through a second store opened on the same file, which shows that the value has reached
    // the disk and is not just held in memory.
    EXPECT_EQ(shortcuts::load(DefaultsStore(dir / "settings.json"), "selectScene9"), (StoredShortcut{0x19, 256}));
    shortcuts::store(store, "selectScene9", std::nullopt);
    // Storing no shortcut removes the entry altogether instead of leaving an empty one behind.
    EXPECT_FALSE(store.object("KeyboardShortcuts_selectScene9"));
}

// A click on the field, as a user asks it to record.
void clickToRecord(ShortcutRecorder* recorder) {
    QLineEdit* field = recorder->findChild<QLineEdit*>();
    // Leaves this helper only; the calling test goes on with its next line.
    ASSERT_TRUE(field);
    // Eight pixels from the left edge and halfway down, so the click lands on the field itself and
    // not on the clear button at its other end.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(8, field->height() / 2));
    EXPECT_TRUE(recorder->isRecording());
}

TEST(KeyboardShortcutsTest, TheWindowKeepsOneRecorderPerRowBoundToItsNameAndRecordingStoresAtOnce) {
    test::TempDir dir;
    DefaultsStore store(dir / "settings.json");
    std::unique_ptr<QWidget> window(PreferencesWireFrame::createWindow(store, nullptr));
    EXPECT_EQ(window->windowTitle(), "Keyboard Shortcuts");
    auto* view = window->findChild<PreferencesView*>();
    ASSERT_TRUE(view);
    // Showing the window again must not build its rows a second time. The count of twelve below
    // would otherwise grow.
    for (int round = 0; round < 2; ++round) {
        window->show();
        window->hide();
    }
    EXPECT_EQ(window->findChildren<ShortcutRecorder*>().size(), 12);
    for (std::size_t i = 0; i < view->rows().size(); ++i) {
        auto* row = view->rows()[i];
        EXPECT_EQ(row->textFieldLabel()->text().toStdString(), shortcuts::rows()[i].label);
        ASSERT_TRUE(row->keyboardRecorder());
        EXPECT_EQ(row->keyboardRecorder()->shortcutName(), shortcuts::rows()[i].name);
        EXPECT_TRUE(row->keyboardRecorder()->keySequence().isEmpty()) << "nothing recorded on a fresh installation";
    }
    // A later set-up changes the label only.
    auto* second = view->rows()[1];
    ShortcutRecorder* recorder = second->keyboardRecorder();
    // The name passed here differs on purpose. The row keeps its recorder and the recorder keeps
    // selectScene1; otherwise the next recording would overwrite the entry of another shortcut.
    second->setup("Renamed:", "nextScene");
    EXPECT_EQ(second->keyboardRecorder(), recorder);
    EXPECT_EQ(recorder->shortcutName(), "selectScene1");

    window->show();
    QApplication::setActiveWindow(window.get());
    // Keyboard focus needs an active window, and activation arrives through the event loop, so the
    // test waits before it records.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    clickToRecord(recorder);
    QTest::keyClick(recorder, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    // Stored by the key press itself, with no further step to confirm it. 2304 is Ctrl and Alt,
    // 256 + 2048.
    EXPECT_EQ(shortcuts::load(store, "selectScene1"), (StoredShortcut{0x13, 2304}));
    EXPECT_FALSE(recorder->isRecording()) << "one combination is the whole shortcut";
    // A plain letter is refused and leaves the stored shortcut.
    clickToRecord(recorder);
    QTest::keyClick(recorder, Qt::Key_A);
    EXPECT_EQ(shortcuts::load(store, "selectScene1"), (StoredShortcut{0x13, 2304}));
    // After the refused letter the field must show the stored combination again. That may take
    // some turns of the event loop, so events are processed until it does.
    EXPECT_TRUE(test::eventually(
        [&] {
            QApplication::processEvents();
            return recorder->keySequence() == QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_2);
        },
        std::chrono::seconds(5)));
    recorder->clear();
    // Clearing from code removes the stored entry too, not just the text on display.
    EXPECT_EQ(shortcuts::load(store, "selectScene1"), std::nullopt);
}

// Escape, as a user presses it to close the window, keeps every stored
// shortcut: with nothing recording it closes the window, while a field
// records it only ends the recording. A shortcut goes only when the user
// clears it: Backspace while recording, or the field's clear button. The
// global shortcuts handed to the window are held off exactly while a field
// records.
TEST(KeyboardShortcutsTest, EscapeClosesTheWindowOrEndsARecordingAndOnlyAClearRemovesAShortcut) {
    test::TempDir dir;
    DefaultsStore store(dir / "settings.json");
    // The code for the digit 1 with Ctrl and Alt. It is stored before the window is built, so the
    // first row has something to lose in each step below.
    const StoredShortcut ctrlAlt1{0x12, 2304};
    shortcuts::store(store, "selectScene0", ctrlAlt1);
    // Held by pointer so that the test can end it while the window still exists. No shortcut is
    // expected to fire, hence the empty callback.
    auto hotKeys = std::make_unique<GlobalHotKeys>(store, [](const std::string&) {});
    std::unique_ptr<QWidget> window(PreferencesWireFrame::createWindow(store, hotKeys.get()));
    auto* first = window->findChild<PreferencesView*>()->rows()[0]->keyboardRecorder();
    // Used twice, because the first Escape closes the window and the second half needs it open
    // again.
    const auto open = [&] {
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The window opens with the first field holding the keyboard.
        first->setFocus();
    };

    open();
    EXPECT_FALSE(first->isRecording()) << "a field that only has the keyboard records nothing";
    // The stored shortcut is already on display, although nothing has been recorded in this
    // window.
    EXPECT_EQ(first->keySequence(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_1));
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_EQ(shortcuts::load(store, "selectScene0"), ctrlAlt1);
    EXPECT_FALSE(window->isVisible()) << "Escape did not close the window";

    // Focus alone, and the Escape that followed, must not have held the global shortcuts off.
    EXPECT_FALSE(hotKeys->isSuspended());
    open();
    clickToRecord(first);
    ASSERT_TRUE(first->isRecording());
    EXPECT_TRUE(hotKeys->isSuspended()) << "the global shortcuts would take the keys being recorded";
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_FALSE(first->isRecording());
    // Ending the recording lets the global shortcuts go at once. If they stayed held off, they
    // would stop working until something else released them.
    EXPECT_FALSE(hotKeys->isSuspended());
    EXPECT_TRUE(window->isVisible()) << "the Escape that ends a recording also closed the window";
    EXPECT_EQ(shortcuts::load(store, "selectScene0"), ctrlAlt1);
    EXPECT_EQ(first->keySequence(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_1));
    // Space starts a recording from the keyboard; Tab away ends it, keeping the shortcut.
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_TRUE(first->isRecording());
    // Moving the focus from code stands in for the Tab key.
    window->findChild<PreferencesView*>()->rows()[1]->keyboardRecorder()->setFocus();
    EXPECT_FALSE(first->isRecording());
    EXPECT_FALSE(hotKeys->isSuspended());
    EXPECT_EQ(shortcuts::load(store, "selectScene0"), ctrlAlt1);

    // Backspace while recording clears it.
    clickToRecord(first);
    QTest::keyClick(first, Qt::Key_Backspace);
    // Backspace takes effect in the store at once, just as a recorded combination does.
    EXPECT_EQ(shortcuts::load(store, "selectScene0"), std::nullopt);
    EXPECT_TRUE(first->keySequence().isEmpty());

    // So does the clear button, recording or not.
    clickToRecord(first);
    // Records the shortcut again, since the clear button can only be tested with something to
    // remove.
    QTest::keyClick(first, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(shortcuts::load(store, "selectScene0"), ctrlAlt1);
    auto* clear = first->findChild<QLineEdit*>()->findChild<QToolButton*>();
    ASSERT_TRUE(clear);
    // The button appears only after events have been processed. The click waits for that so it
    // meets a visible button.
    ASSERT_TRUE(test::eventually(
        [&] {
            QApplication::processEvents();
            return clear->isVisible();
        },
        std::chrono::seconds(5)))
        << "the clear button does not show";
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(shortcuts::load(store, "selectScene0"), std::nullopt);

    // The shell ends its global shortcuts before this window goes: a
    // recording that ends after that holds nothing off.
    clickToRecord(first);
    ASSERT_TRUE(hotKeys->isSuspended());
    // The window was given a plain pointer to this object and a recording is still running. The
    // Escape that follows must end it without reaching for the destroyed shortcuts.
    hotKeys.reset();
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_FALSE(first->isRecording());
}

TEST(KeyboardShortcutsTest, WithoutX11ThereAreNoGlobalShortcutsAndThatIsSaid) {
    test::TempDir dir;
    DefaultsStore store(dir / "settings.json");
    shortcuts::store(store, "nextScene", StoredShortcut{0x13, 256});
    // Starts capturing before the first object is made, as the warning may come from its
    // constructor.
    test::LogCapture log;
    // Created twice to show that a later object is just as unavailable as the first. The callback
    // fails the test if a shortcut is ever reported.
    for (int i = 0; i < 2; ++i) {
        GlobalHotKeys hotKeys(store, [](const std::string&) { ADD_FAILURE() << "no key can be pressed here"; });
        EXPECT_FALSE(hotKeys.isAvailable());
    }
    // Said as a warning logged once (the log's own rule keeps the repeat out of its output).
    bool said = false;
    // Looks for at least one line that begins this way. How often it appears is not checked.
    for (const auto& line : log.messages()) said |= line.starts_with("Global keyboard shortcuts need X11");
    EXPECT_TRUE(said);
}

TEST(StatusBarTest, TheTrayActionBringsBackAMinimisedOrHiddenWindowAndActivatesIt) {
    QWidget window;
    StatusBarManager manager;
    // The manager is given a function, not a window, so it can be set up before there is one. A
    // null result must be put up with when the tray is used.
    manager.setup([] { return nullptr; });
    manager.makeAppvisible();  // no window yet: nothing to do
    manager.setup([&] { return &window; });
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    // The window is looked up again through the function set last. A minimised window must lose
    // that state as well as be visible.
    manager.makeAppvisible();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    // Activation is granted by the window system some time after the request, so it is polled
    // while events are processed.
    EXPECT_TRUE(test::eventually(
        [&] {
            QApplication::processEvents();
            return window.isActiveWindow();
        },
        std::chrono::seconds(5)));
    // Hidden is a separate case from minimised: here the window is not shown at all and has to be
    // brought back.
    window.hide();
    manager.makeAppvisible();
    EXPECT_TRUE(window.isVisible());
    // Takes away the function that refers to the local window.
    manager.setup([] { return nullptr; });
}

}  // namespace
}  // namespace sorven::account
