// The main window offscreen with its publishers in the test's hands: the
// title following the project, the library badge and notice, the user's
// initials, the stream item, and Undo/Redo on the timeline's undo manager.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <fstream>

#include "app/shell/MainWindowController.h"
#include "app/uikit/WidgetServices.h"
#include "kit/account/User.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/core/UndoManager.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/library/LibraryFolder.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/Timeline.h"
#include "tests/support/TestSupport.h"

namespace sorven::shell {
namespace {

using namespace std::chrono_literals;
using Files = std::vector<RecordingLibrary::File>;

// Writes a fresh, empty timeline into `package` and loads it back, so the returned project has a
// file behind it, unlike one built by `make` or `decode` alone. The title test relies on that file
// for the name. `std::get` throws if the load yielded the variant's other alternative, so a failed
// load ends the test there.
std::shared_ptr<Timeline> projectAt(const std::filesystem::path& package) {
    std::filesystem::create_directories(package);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // load below reads the file.
    std::ofstream(package / std::string(Timeline::projectFileName))
        << Timeline::make(ProjectContext::standalone(MediaLibrary::shared()))->encode();
    auto loaded = Timeline::load(package, ProjectContext::standalone());
    return std::get<std::shared_ptr<Timeline>>(loaded);
}

class MainWindowControllerTest : public testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        // The animator is shared by all widgets and outlives the fixture, which is why TearDown
        // switches it back.
        WidgetServices::current().animator().setInstant(true);
        MainWindowController::Environment e;
        // Window and view share one virtual executor, so a single `runPending()` drives the queued
        // work of both.
        e.executor = &executor_;
        e.view.executor = &executor_;
        e.view.canAutoFrame = [] { return true; };
        e.undoManager = [this]() -> UndoManager& { return undo_; };
        // The stored date lives in `lastOpened_`. It starts empty, which stands for a library that
        // was never opened.
        e.lastOpenedLibraryDate = [this] { return lastOpened_; };
        e.storeLastOpenedLibraryDate = [this](std::chrono::system_clock::time_point date) { lastOpened_ = date; };
        // Read at each call, so a test can flip `noticeOn_` after the window is built.
        e.shouldShowLibraryNotification = [this] { return noticeOn_; };
        e.track = [this](const std::string& event) { events_.push_back(event); };
        e.makeLibraryWindow = [this](QWidget*) {
            ++libraryWindowsMade_;
            return new QWidget();
        };
        e.showLibraryNotice = [this](QWidget*) { ++notices_; };
        e.makeStreamSheet = [this](QWidget* parent, bool) {
            ++streamSheetsMade_;
            auto* sheet = new QWidget(parent, Qt::Sheet);
            return sheet;
        };
        // The environment is moved away here, so every hook has to be set above this line.
        window_ = std::make_unique<MainWindowController>(std::move(e), notificationCenter_);
        folder_ = std::make_shared<LibraryFolder>(library_.path());
        // Set before `setupWindow`, so the folder is there when the window subscribes. The
        // timeline stays null until a test publishes one.
        libraryFolder_.set(folder_);
        window_->setupWindow(timeline_.publisher(), libraryFolder_.publisher(), live_.publisher(), std::nullopt);
        window_->show();
        executor_.runPending();
    }
    void TearDown() override { WidgetServices::current().animator().setInstant(false); }

    // A property that was never set reads as an invalid QVariant, whose `toBool()` is false, so
    // "no badge yet" and "badge cleared" look the same.
    bool badged() const { return window_->buttonLibrary()->property("hasNewFiles").toBool(); }

    VirtualExecutor executor_;
    test::TempDir library_;
    test::TempDir projects_;
    UndoManager undo_;
    std::optional<std::chrono::system_clock::time_point> lastOpened_;
    bool noticeOn_ = true;
    std::vector<std::string> events_;
    int libraryWindowsMade_ = 0;
    int notices_ = 0;
    int streamSheetsMade_ = 0;
    Published<std::shared_ptr<Timeline>> timeline_{nullptr};
    Published<std::shared_ptr<LibraryFolder>> libraryFolder_{nullptr};
    Published<bool> live_{false};
    std::shared_ptr<LibraryFolder> folder_;
    SorvenNotificationCenter notificationCenter_;
    // Declared last and so destroyed first: the hooks capture the fixture, and the executor,
    // publishers, undo manager and notification center must still exist while the window goes
    // away.
    std::unique_ptr<MainWindowController> window_;
};

TEST_F(MainWindowControllerTest, TitleFollowsAProjectSwitch) {
    EXPECT_EQ(window_->windowTitle(), "Sorven");
    timeline_.set(projectAt(projects_ / "First.sorven"));
    executor_.runPending();
    EXPECT_EQ(window_->windowTitle(), "First — Sorven");
    EXPECT_EQ(window_->labelTitle()->text(), "First");
    // The file path carries just the project's name, without folder or extension.
    EXPECT_EQ(window_->windowFilePath(), "First");

    timeline_.set(projectAt(projects_ / "Other.sorven"));
    executor_.runPending();
    EXPECT_EQ(window_->windowTitle(), "Other — Sorven");

    // Decoded from bytes, this timeline has no package to take a name from.
    timeline_.set(Timeline::decode(Timeline::make(ProjectContext::standalone(MediaLibrary::shared()))->encode(),
                                   ProjectContext::standalone()));
    executor_.runPending();
    EXPECT_EQ(window_->windowTitle(), "Other — Sorven") << "a project without a file keeps the title";
}

TEST_F(MainWindowControllerTest, NewFilesTestComparesWithTheNewestCreationDate) {
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    // The newest file is second on purpose. With a last opening at t - 1s the first file (t - 10s)
    // is old and only the second is new, so looking at the first entry alone would give the wrong
    // answer.
    const Files files{{"a.mp4", 1, t - 10s}, {"b.mp4", 1, t}};
    struct Case {
        std::optional<std::chrono::system_clock::time_point> lastOpened;
        bool isNew;
    };
    // The comparison is strict: a file created exactly at the last opening is not new. Without a
    // stored date, any file counts.
    for (const Case& c : {Case{std::nullopt, true}, Case{t - 1s, true}, Case{t, false}, Case{t + 1s, false}})
        EXPECT_EQ(MainWindowController::hasNewLibraryFiles(files, c.lastOpened), c.isNew);
    EXPECT_FALSE(MainWindowController::hasNewLibraryFiles({}, std::nullopt));
}

TEST_F(MainWindowControllerTest, LibraryBadgeAndNoticeStopOnceTheLibraryWasOpened) {
    EXPECT_FALSE(badged()) << "an empty library leaves the plain image";
    EXPECT_EQ(notices_, 0);

    // With no date stored yet, a file from this moment is new, so the badge and the notice both
    // come up.
    window_->updateLibraryBadge(
        MainWindowController::hasNewLibraryFiles({{"a.mp4", 1, std::chrono::system_clock::now()}}, lastOpened_), true);
    EXPECT_TRUE(badged());
    EXPECT_EQ(notices_, 1);

    window_->openLibrary();
    EXPECT_FALSE(badged());
    EXPECT_EQ(libraryWindowsMade_, 1);
    ASSERT_TRUE(lastOpened_.has_value()) << "opening the library stores the date";
    EXPECT_EQ(events_, std::vector<std::string>{"library_opened"});
    window_->openLibrary();
    EXPECT_EQ(libraryWindowsMade_, 1) << "an open library window comes forward";

    // Files seen before the opening are not new any more.
    window_->updateLibraryBadge(
        MainWindowController::hasNewLibraryFiles({{"a.mp4", 1, *lastOpened_ - 1s}}, lastOpened_), true);
    EXPECT_FALSE(badged());
    EXPECT_EQ(notices_, 1);

    noticeOn_ = false;
    window_->updateLibraryBadge(true, true);
    EXPECT_TRUE(badged()) << "the badge changes with the notice switched off";
    EXPECT_EQ(notices_, 1);

    window_->libraryWindow()->close();
    // Closing only schedules the deletion. The deferred delete is delivered by hand because no
    // event loop runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window_->libraryWindow(), nullptr);
    window_->openLibrary();
    EXPECT_EQ(libraryWindowsMade_, 2) << "a closed library window is made anew";
    window_->libraryWindow()->close();
}

TEST_F(MainWindowControllerTest, LibraryFilesReachTheBadge) {
    std::ofstream(library_ / "2026-01-01_001.mp4") << "x";
    // Two clocks have to move: `advance` fires the executor's virtual timers, `qWait` lets real
    // time and Qt's events pass. The loop ends as soon as the badge shows, or after 200 rounds,
    // which is 10 s of virtual time and at least 4 s of real time.
    for (int i = 0; i < 200 && !badged(); ++i) {
        executor_.advance(50ms);
        QTest::qWait(20);
    }
    EXPECT_TRUE(badged()) << "the library's listing with no stored date counts as new";
}

TEST_F(MainWindowControllerTest, InitialsTakeTheFirstAndLastWordsWholeGraphemes) {
    struct Case {
        QString name;
        QString initials;
    };
    // A middle word is skipped, a trailing space adds no second initial, and letter case is kept.
    // The last two cases hold first characters of two UTF-16 units each, E with a combining accent
    // and an emoji, which taking a single QChar would cut apart.
    for (const Case& c :
         {Case{"Ada King Lovelace", "AL"}, Case{"Ada", "A"}, Case{"Ada ", "A"}, Case{"ada lovelace", "al"},
          Case{"", ""}, Case{QString::fromUtf8("E\u0301mile Zola"), QString::fromUtf8("E\u0301Z")},
          Case{QString::fromUtf8("\U0001F600 Smile"), QString::fromUtf8("\U0001F600S")}})
        EXPECT_EQ(MainWindowController::initials(c.name), c.initials) << c.name.toStdString();

    User user;
    user.name = "Grace Hopper";
    // Told through the registry the window was given.
    notificationCenter_.notify<UserLoggedStateChanges>([&](UserLoggedStateChanges& o) { o.userLoggedIn(user); });
    // The executor is not run in between: the window has to react within the notify call itself.
    EXPECT_EQ(window_->buttonUser()->property("initials").toString(), "GH");
    notificationCenter_.notify<UserLoggedStateChanges>([](UserLoggedStateChanges& o) { o.userLoggedOut(); });
    // Logging out must remove the property. An empty string would still be valid and fail here.
    EXPECT_FALSE(window_->buttonUser()->property("initials").isValid());
}

TEST_F(MainWindowControllerTest, StreamItemFollowsTheBroadcastAndTheSheetIsMadeOnce) {
    live_.set(true);
    // The published value reaches the window through the executor, so nothing changes until this
    // runs.
    executor_.runPending();
    EXPECT_TRUE(window_->buttonStream()->property("isLive").toBool());
    window_->showStreamSheet();
    window_->showStreamSheet();
    EXPECT_EQ(streamSheetsMade_, 1);
    live_.set(false);
    executor_.runPending();
    EXPECT_FALSE(window_->buttonStream()->property("isLive").toBool()) << "also while the sheet is open";
}

TEST_F(MainWindowControllerTest, UndoAndRedoActOnTheTimelineUnlessATextFieldHasTheKeys) {
    int value = 0;
    undo_.registerUndo([&] { value = -1; });
    window_->activateWindow();
    // Key events depend on the window being active, so the test stops here if it never becomes so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Focus on the window itself keeps any text field from holding the keys.
    window_->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(value, -1);
    // The undone action registers no inverse, so a redo is not demanded: having no undo left is
    // enough.
    EXPECT_TRUE(undo_.canRedo() || !undo_.canUndo());

    // A second action with its own value: -2 would show that Undo had reached the timeline in
    // spite of the focused field.
    undo_.registerUndo([&] { value = -2; });
    auto* field = new QLineEdit(window_.get());
    field->show();
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    window_->undo();
    EXPECT_EQ(value, -1) << "a text field keeps Undo for itself";
}

TEST_F(MainWindowControllerTest, TitleBarImagesHaveTheAskedSize) {
    const QIcon avatar = MainWindowController::titleBarImage(QString("GH"), QIcon(), 30, 25);
    // `value(0)` gives an invalid size when the icon has none, so the check fails instead of
    // reading past the list.
    EXPECT_EQ(avatar.availableSizes().value(0), QSize(30, 25));
    const QImage image = avatar.pixmap(QSize(30, 25)).toImage();
    // One pixel that is not fully transparent is enough. This shows that something was painted,
    // not which letters.
    bool drawn = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn = drawn || qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace sorven::shell
