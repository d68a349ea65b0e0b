// The library window under the test X server with the real media library,
// file signer, dialogs and file system: its sections and cards, renaming,
// deleting, moving the library, and a double click that opens a project in
// the real main window controller.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/library/view/LibraryDialogs.h"
#include "app/library/view/LibraryGridView.h"
#include "app/library/view/LibraryLocationPanel.h"
#include "app/library/view/LibraryMultimediaItem.h"
#include "app/library/view/LibraryNotificationViewController.h"
#include "app/library/view/LibraryProjectItem.h"
#include "app/library/view/LibrarySectionHeader.h"
#include "app/library/view/LibraryWireFrame.h"
#include "app/library/view/ThumbnailLoader.h"
#include "app/model/shell/ProjectOpener.h"
#include "app/shell/MainWindowController.h"
#include "app/uikit/ButtonWithHint.h"
#include "app/uikit/Card.h"
#include "app/uikit/DateSizeLabel.h"
#include "app/uikit/OneLineLabel.h"
#include "app/uikit/StyledWindow.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/core/UndoManager.h"
#include "kit/media/assets/MovieLength.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/signing/FileSigner.h"
#include "support/PeakResident.h"
#include "support/TestSupport.h"
#include "tests/app/editors/TestPictures.h"
#include "tests/app/library/LibraryTestSupport.h"

namespace sorven::library {
namespace {

namespace fs = std::filesystem;

// Checks first and sleeps after, so a condition that already holds costs no wait. qWait runs the
// event loop between checks, which lets work queued for the main thread happen. Once the time is
// up it returns false, and the caller decides whether that is fatal.
bool waitFor(const std::function<bool()>& done, int milliseconds = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QTest::qWait(10);
    }
    return true;
}

// topLevelWidgets also lists hidden windows, so the visibility check keeps out a dialog that was
// closed but not yet destroyed. Null means "not there yet", which makes this fit for polling
// through waitFor.
QDialog* dialogTitled(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    return nullptr;
}

// Returns right after the click, because the click may close the dialog and destroy the remaining
// buttons in the list. A missing button is recorded as a failure without ending the test.
void clickButton(QDialog* dialog, const QString& title) {
    for (auto* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == title && button->isVisible()) return QTest::mouseClick(button, Qt::LeftButton);
    ADD_FAILURE() << "no button " << title.toStdString();
}

QString dialogTexts(QDialog* dialog) {
    QStringList texts;
    for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
    return texts.join('\n');
}

// Searches at any depth and includes hidden widgets. The copy into a vector gives an unsigned
// size, which showsItems compares with its own unsigned counts.
template <class Item>
std::vector<Item*> items(QWidget* window) {
    auto found = window->findChildren<Item*>();
    return {found.begin(), found.end()};
}

// Compares the path text exactly, with no normalising, and gives null when no card matches, so
// callers can poll for a card to appear.
template <class Item>
Item* itemAt(QWidget* window, const fs::path& path) {
    for (auto* item : items<Item>(window))
        if (item->filePath() == path.string()) return item;
    return nullptr;
}

// The module on a real media library whose location is the setting.
class LibraryWindowTest : public ::testing::Test {
protected:
    // The location setting is stored before the library is made, because the library's callback
    // reads it and dereferences it without a check. The first test relies on the same callback: it
    // stores another path and then asks the library to reload its location.
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "Xvfb (SORVEN_TEST_X11)");
        PersistentSettings::libraryLocation().setWrappedValue(root.path().string());
        media = std::make_unique<MediaLibrary>(
            [] { return fs::path(*PersistentSettings::libraryLocation().wrappedValue()); });
        // Real movies, because the first two tests wait until every card has a thumbnail, the
        // video cards included.
        fixture = test::makeFixtureLibrary(root.path(), true);
        // The fixture's project holds only project.json. This adds an encoded timeline, which the
        // double-click test loads through Timeline::load.
        test::writeFile(root / "Demo.sorven" / "proj.data",
                        Timeline::make(ProjectContext::standalone(MediaLibrary::shared()))->encode());
    }

    // Runs before the fixture's members are destroyed, so the window goes while the library,
    // queues and recorders it points to still exist. The short wait lets events that are already
    // queued run in that same span. In the double-click test `window` stays null and the delete
    // does nothing.
    void TearDown() override {
        delete window;
        QTest::qWait(50);
    }

    // Hands out pointers to the fixture's members and callbacks that capture `this`, so whatever
    // is built from it must be gone before the fixture is. openProject is left unset here; the
    // test that opens a project fills it in.
    LibraryWireFrame::Environment environment() {
        LibraryWireFrame::Environment e;
        auto& i = e.interactor;
        i.main = &MainLoop::shared();
        i.worker = &worker;
        i.folders = media->folderPublisher();
        i.rootURL = [this] { return media->rootURL(); };
        i.signature = [](const fs::path& file) { return FileSigner::shared().getFileSignature(file); };
        i.isSignedIn = [] { return true; };
        i.events = &events;
        i.dialogs = &dialogs;
        i.workspace = &workspace;
        i.isRecording = [] { return false; };
        e.presenter.main = &MainLoop::shared();
        e.presenter.worker = &sectionsWorker;
        e.presenter.events = &events;
        // A movie whose length cannot be read gives no duration at all, which keeps it apart from
        // a movie of length zero.
        e.presenter.movieDuration = [](const fs::path& file) -> std::optional<double> {
            auto length = movieLength(file);
            return length.ok() ? std::optional(length.value().seconds()) : std::nullopt;
        };
        e.view.dialogs = &dialogs;
        e.view.events = &events;
        return e;
    }

    LibraryGridView* grid() const { return window->findChild<LibraryGridView*>(); }
    // Pictures use the same card class as movies, so `movies` counts both. The untouched fixture
    // has two videos and one snapshot, hence showsItems(1, 3).
    bool showsItems(std::size_t projects, std::size_t movies) const {
        return items<LibraryProjectItem>(window).size() == projects &&
               items<LibraryMultimediaItem>(window).size() == movies;
    }

    // Declared first and so destroyed last, after the media library and the queues that work on
    // files in this folder.
    test::TempDir root;
    test::FixtureLibrary fixture;
    std::unique_ptr<MediaLibrary> media;
    DispatchQueue worker{"co.sorven.Library.signatures.test"};
    DispatchQueue sectionsWorker{"co.sorven.Library.sections.test"};
    test::RecordingEvents events;
    LibraryDialogs dialogs;
    test::RecordingWorkspace workspace;
    SorvenNotificationCenter notificationCenter;
    // Owned by the fixture when a test sets it: TearDown deletes it.
    QWidget* window = nullptr;
};

TEST_F(LibraryWindowTest, ShowsRenamesDeletesAndFollowsANewLocation) {
    window = LibraryWireFrame::makeLibraryWindow(environment(), notificationCenter);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // An unchecked cast: it holds only as long as makeLibraryWindow returns a StyledWindow.
    auto* styled = static_cast<StyledWindow*>(window);
    EXPECT_EQ(window->windowTitle(), "Library");
    EXPECT_EQ(styled->labelWindowTitle()->text(), "Library");

    // One section, today's, with its counts and one card per entry: no
    // text file, no movie whose extension is in capitals.
    ASSERT_TRUE(waitFor([&] { return showsItems(1, 3); }));
    auto headers = window->findChildren<LibrarySectionHeader*>();
    ASSERT_EQ(headers.size(), 1);
    // The files were made moments ago in SetUp, so they all fall under today. One project and one
    // snapshot take the singular, two videos the plural.
    EXPECT_EQ(headers[0]->texts(), (QStringList{"Today", "1 Project", "|", "2 Videos", "|", "1 Snapshot"}));
    QStringList subsections;
    for (auto* sub : window->findChildren<LibrarySubSectionHeader*>()) subsections << sub->label();
    EXPECT_EQ(subsections, (QStringList{"Projects", "Exported Videos", "Exported Images"}));
    int largeCards = 0, mediumCards = 0;
    // Whatever is not a video counts as a medium card, so the snapshot alone makes up the 1.
    for (auto* item : items<LibraryMultimediaItem>(window))
        (item->fileType() == LibraryMultimediaItem::FileType::video ? largeCards : mediumCards)++;
    EXPECT_EQ(largeCards, 2);
    EXPECT_EQ(mediumCards, 1);
    auto* signedItem = itemAt<LibraryMultimediaItem>(window, fixture.signedMovie);
    auto* unsignedItem = itemAt<LibraryMultimediaItem>(window, fixture.unsignedMovie);
    ASSERT_TRUE(signedItem && unsignedItem);
    // Both movies are real and differ here in their signature: the signed one offers the upload,
    // the unsigned one does not.
    EXPECT_TRUE(signedItem->uploadButton()->isVisible());
    EXPECT_FALSE(signedItem->uploadButton()->button()->icon().isNull()) << "the upload image is installed";
    EXPECT_FALSE(unsignedItem->uploadButton()->isVisible());
    ASSERT_TRUE(waitFor([&] {
        for (auto* item : items<LibraryMultimediaItem>(window))
            if (item->thumbnail()->pixmap().isNull()) return false;
        return true;
    })) << "every card shows its thumbnail";
    // Gives the window time to repaint with the loaded thumbnails before it is grabbed.
    QTest::qWait(100);
    const QString artifacts = QString::fromStdString(SORVEN_LIBRARY_ARTIFACTS);
    // Saving an image does not create missing folders, so the artifact folder has to exist first.
    QDir().mkpath(artifacts);
    const QImage shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(artifacts + "/library-window.png"));
    EXPECT_GE(shot.width(), 400);

    // Rename Clip.mp4 to "Trip": the extension stays.
    signedItem->renameRequested();
    QDialog* rename = nullptr;
    // The assignment inside the condition makes the wait both find the dialog and hand it over.
    // Later steps use the same pattern.
    ASSERT_TRUE(waitFor([&] { return (rename = dialogTitled("Rename the file")) != nullptr; }));
    auto* field = rename->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    // The field offers the name without its extension. Typing "Trip" therefore has to end as
    // Trip.mp4, which the wait below looks for.
    EXPECT_EQ(field->text(), "Clip");
    // With the old name selected, the typed text replaces it; otherwise the keys would be added to
    // "Clip".
    field->selectAll();
    QTest::keyClicks(field, "Trip");
    clickButton(rename, "Save");
    ASSERT_TRUE(waitFor([&] { return itemAt<LibraryMultimediaItem>(window, root / "Trip.mp4") != nullptr; }));
    EXPECT_FALSE(fs::exists(fixture.signedMovie));
    EXPECT_TRUE(fs::exists(root / "Trip.mp4"));

    // Renaming onto a name that is taken fails and changes nothing.
    const auto tripBytes = test::readFile(root / "Trip.mp4");
    // Both files are read beforehand because a plain POSIX rename silently replaces its target.
    // Comparing the bytes afterwards shows that neither the source nor the file already at that
    // name was touched.
    const auto otherBytes = test::readFile(fixture.unsignedMovie);
    // Looks the card up again by its new path, as the earlier pointer may belong to a card that
    // the grid has since replaced.
    itemAt<LibraryMultimediaItem>(window, root / "Trip.mp4")->renameRequested();
    ASSERT_TRUE(waitFor([&] { return (rename = dialogTitled("Rename the file")) != nullptr; }));
    field = rename->findChild<QLineEdit*>();
    field->selectAll();
    QTest::keyClicks(field, "Other");
    clickButton(rename, "Save");
    QDialog* failed = nullptr;
    // The failure dialog marks the end of the attempt, so the comparison below looks at the final
    // state of the files.
    ASSERT_TRUE(waitFor([&] { return (failed = dialogTitled("Couldn't rename the file")) != nullptr; }));
    clickButton(failed, "Ok");
    EXPECT_EQ(test::readFile(root / "Trip.mp4"), tripBytes);
    EXPECT_EQ(test::readFile(fixture.unsignedMovie), otherBytes);

    // Delete asks first, then removes the file, and the grid follows.
    itemAt<LibraryMultimediaItem>(window, fixture.unsignedMovie)->deleteRequested();
    QDialog* confirm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (confirm = dialogTitled("Are you sure you want to delete?")) != nullptr; }));
    clickButton(confirm, "Delete");
    // Of the three multimedia cards, Trip.mp4 and Shot.png are left; the project card is
    // untouched.
    ASSERT_TRUE(waitFor([&] { return showsItems(1, 2); }));
    EXPECT_FALSE(fs::exists(fixture.unsignedMovie));
    // Fatal when the count is wrong, since the next line indexes the first event.
    ASSERT_EQ(events.named("library_file_delete").size(), 1u);
    EXPECT_EQ(std::get<std::string>(events.named("library_file_delete")[0].at("name")), "Other.mp4");

    // A new location: the old folder's files stay, the dialog names both
    // folders, the setting is stored and the grid shows the new folder.
    test::TempDir moved;
    // The panel works on the same library and setting as the open window. Storing the path only
    // changes the setting; reloadLocation is what makes the library take it up, and the window
    // follows through the library's folder publisher. The folder still holds files at this point,
    // so libraryHasFiles is true.
    LibraryLocationPanel::Environment panelEnvironment;
    panelEnvironment.rootURL = [this] { return media->rootURL(); };
    panelEnvironment.libraryHasFiles = [this] { return !media->folder()->files().empty(); };
    panelEnvironment.storedLocation = [] { return *PersistentSettings::libraryLocation().wrappedValue(); };
    panelEnvironment.storeLocation = [](const std::string& path) {
        PersistentSettings::libraryLocation().setWrappedValue(path);
    };
    panelEnvironment.reloadLocation = [this] { media->reloadLocation(); };
    panelEnvironment.dialogs = &dialogs;
    auto* panel = LibraryLocationPanel::begin(panelEnvironment);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->directory().absolutePath().toStdString(), root.path().string());
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    // The user goes into the new folder and presses "Select".
    panel->setDirectory(QString::fromStdString(moved.path().string()));
    // The button can be found as a child widget only because the panel uses Qt's own dialog; a
    // native file dialog would have none to find.
    QAbstractButton* select = nullptr;
    for (auto* button : panel->findChildren<QAbstractButton*>())
        if (button->text() == "Select") select = button;
    ASSERT_TRUE(select);
    // A click on a disabled button does nothing, so the test waits until the panel accepts the new
    // folder.
    ASSERT_TRUE(waitFor([&] { return select->isEnabled(); }));
    QTest::mouseClick(select, Qt::LeftButton);
    QDialog* updated = nullptr;
    ASSERT_TRUE(waitFor([&] { return (updated = dialogTitled("Library location updated")) != nullptr; }));
    EXPECT_TRUE(dialogTexts(updated).contains(
        QString::fromStdString("The library location was changed to " + moved.path().string() +
                               ". You can find your previous recordings in " + root.path().string() + ".")));
    clickButton(updated, "Ok");
    EXPECT_EQ(PersistentSettings::libraryLocation().wrappedValue(), moved.path().string());
    // The new folder is empty, so both the grid's sections and the cards in the window have to go.
    // Waiting for this also means that the card checked last can only come from a file added
    // later.
    ASSERT_TRUE(waitFor([&] { return grid()->sections().empty() && showsItems(0, 0); }));
    EXPECT_TRUE(fs::exists(root / "Trip.mp4"));
    // Copied in after the grid has emptied: the card appears only if the library notices changes
    // in the new folder as well.
    fs::copy_file(fixture.picture, moved / "Moved.png");
    ASSERT_TRUE(waitFor([&] { return itemAt<LibraryMultimediaItem>(window, moved / "Moved.png") != nullptr; }));
}

// A double click on a project makes it the main window's project.
// Each card's date and size are shown whole, inside the card.
void expectReadableCaption(QWidget* item, Card* card) {
    const auto captions = item->findChildren<DateSizeLabel*>();
    // Fatal only for this helper: it returns to the test, which goes on with the next card.
    ASSERT_EQ(captions.size(), 1) << item->objectName().toStdString();
    const DateSizeLabel* caption = captions.front();
    for (const OneLineLabel* text : {caption->dateText(), caption->sizeText()}) {
        SCOPED_TRACE(text->text().toStdString());
        EXPECT_FALSE(text->text().isEmpty());
        // The label keeps its full text apart from what it displays, so the two are equal only
        // when nothing was shortened. The next two checks measure the same thing independently,
        // from the font's own metrics.
        EXPECT_EQ(text->shownText(), text->text());
        EXPECT_LE(QFontMetricsF(text->font()).horizontalAdvance(text->text()), text->width());
        EXPECT_GE(text->height(), text->fontMetrics().height());
        // Maps the label's rectangle into the card's coordinates, which needs the card to be an
        // ancestor of the label. contains() then asks for the whole rectangle, so a label that
        // sticks out by one pixel fails.
        const QRect inCard(text->mapTo(card, QPoint(0, 0)), text->size());
        EXPECT_TRUE(card->rect().contains(inCard))
            << inCard.x() << "," << inCard.y() << " " << inCard.width() << "x" << inCard.height();
        // Asks whether the label would show if the item did, so a card that is itself not visible
        // at the moment does not fail here.
        EXPECT_TRUE(text->isVisibleTo(item));
    }
}

TEST_F(LibraryWindowTest, ProjectAndImageCardsShowTheirDateAndSizeWhole) {
    window = LibraryWireFrame::makeLibraryWindow(environment(), notificationCenter);
    // A set size before the first show, so that the captions are measured in a layout of known
    // width.
    window->resize(760, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitFor([&] { return showsItems(1, 3); }));
    QTest::qWait(100);
    int checked = 0;
    for (auto* item : items<LibraryProjectItem>(window)) {
        expectReadableCaption(item, item->card());
        ++checked;
    }
    for (auto* item : items<LibraryMultimediaItem>(window)) {
        if (item->fileType() != LibraryMultimediaItem::FileType::image) continue;
        expectReadableCaption(item, item->card());
        ++checked;
    }
    // One project and one picture. The count keeps the test from passing when a loop finds no
    // cards and checks nothing.
    EXPECT_EQ(checked, 2);
    ASSERT_TRUE(waitFor([&] {
        for (auto* item : items<LibraryMultimediaItem>(window))
            if (item->thumbnail()->pixmap().isNull()) return false;
        return true;
    }));
    const QString artifacts = QString::fromStdString(SORVEN_LIBRARY_ARTIFACTS);
    QDir().mkpath(artifacts);
    EXPECT_TRUE(window->grab().toImage().save(artifacts + "/editors-library-cards.png"));
}

TEST_F(LibraryWindowTest, DoubleClickingAProjectOpensItInTheMainWindow) {
    // Begins with a different timeline, so the title and path checked at the end can hold only
    // once Demo.sorven has taken its place. This and the other locals are declared before the
    // controller, which refers to them and is destroyed first.
    Published<std::shared_ptr<Timeline>> current{Timeline::make(ProjectContext::standalone(MediaLibrary::shared()))};
    Published<std::shared_ptr<LibraryFolder>> noFolder{nullptr};
    Published<bool> live{false};
    UndoManager undo;
    // No message is expected on this path, so one that appears fails the test and puts its title
    // in the output. Progress requests are answered with null, meaning no dialog.
    struct NoDialogs final : shell::Dialogs {
        std::shared_ptr<shell::MessageDialog> show(shell::DialogMessage message) override {
            ADD_FAILURE() << message.title;
            return nullptr;
        }
        std::shared_ptr<shell::ProgressDialog> showProgress(const std::string&) override { return nullptr; }
    } shellDialogs;
    shell::ProjectOpener::Environment projects;
    projects.dialogs = &shellDialogs;
    projects.load = [](const std::filesystem::path& package) {
        return Timeline::load(package, ProjectContext::standalone());
    };
    // Assigning to the published value is what reaches the main window: the controller was given
    // current's publisher in setupWindow.
    projects.makeCurrent = [&](std::shared_ptr<Timeline> timeline) { current = std::move(timeline); };
    // Reports success at once, an empty error code meaning no error, and writes nothing, so that
    // saveAndOpen can go on to the opening.
    projects.saveCurrent = [](std::function<void(std::error_code)> done) { done({}); };
    shell::ProjectOpener opener(std::move(projects));

    shell::MainWindowController::Environment e;
    e.executor = &MainLoop::shared();
    e.view.executor = &MainLoop::shared();
    e.view.canAutoFrame = [] { return false; };
    // The return type is spelled out because a lambda's deduced type would drop the reference and
    // try to return a copy.
    e.undoManager = [&]() -> UndoManager& { return undo; };
    shell::MainWindowController controller(std::move(e), notificationCenter);
    // Runs when the controller needs its library window. Here the two modules meet: the card's
    // request to open a project goes to the opener, along with the callback to run once it is
    // open. The window is created under the controller's parent widget and is not stored in
    // `window`, so TearDown leaves it alone.
    controller.setMakeLibraryWindow([&](QWidget* parent) -> QWidget* {
        auto environment = this->environment();
        environment.interactor.openProject = [&](const fs::path& package, std::function<void()> opened) {
            opener.saveAndOpen(package, std::move(opened));
        };
        return LibraryWireFrame::makeLibraryWindow(std::move(environment), notificationCenter, parent);
    });
    controller.setupWindow(current.publisher(), noFolder.publisher(), live.publisher(), std::nullopt);
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller));

    controller.buttonLibrary()->trigger();
    QWidget* library = controller.libraryWindow();
    ASSERT_TRUE(library);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(library));
    LibraryProjectItem* project = nullptr;
    ASSERT_TRUE(waitFor([&] { return (project = itemAt<LibraryProjectItem>(library, fixture.project)) != nullptr; }));
    QTest::mouseDClick(project->card(), Qt::LeftButton, {}, project->card()->rect().center());
    // The title takes the package name without its extension, so Demo.sorven reads "Demo". Opening
    // may finish after the click returns, hence the wait.
    ASSERT_TRUE(waitFor([&] { return controller.windowTitle() == QString("Demo — Sorven"); }))
        << controller.windowTitle().toStdString();
    EXPECT_EQ(current.get()->filePathURL(), fixture.project);
    const auto opened = events.named("library_file_open_finder");
    // Exactly one event for the double click. The extension is given without its dot.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::get<std::string>(opened[0].at("extension")), "sorven");
    // Closed while the opener and the recorders that its callbacks use are still in scope.
    library->close();
}

}  // namespace
}  // namespace sorven::library

namespace sorven::library {
namespace {

// OK with the checkbox on turns the notice off for good; without it the
// notice may come again. One notice shows at a time.
TEST(LibraryNotice, OkStoresTheChoiceOnlyWithTheCheckboxOn) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "Xvfb (SORVEN_TEST_X11)");
    QWidget anchor;
    anchor.resize(40, 20);
    anchor.show();
    for (const bool checked : {false, true}) {
        // Receives the "show again" choice. With the box on, OK stores a single false; with it off
        // the callback is not called, so the list stays empty instead of holding true.
        std::vector<bool> stored;
        auto* notice =
            LibraryNotificationViewController::showBelow(&anchor, [&](bool show) { stored.push_back(show); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(notice));
        // A second request while a notice is open returns the one already there. It passes no
        // callback, and the first one must stay in force, since the check below still expects the
        // stored choice.
        EXPECT_EQ(LibraryNotificationViewController::showBelow(&anchor), notice);
        // The guarded pointer turns null when the notice is destroyed, which lets the wait see
        // deletion and not just hiding. The wait also keeps `stored`, captured by reference, alive
        // until the notice is gone.
        QPointer<LibraryNotificationViewController> alive(notice);
        notice->buttonCheckbox()->setChecked(checked);
        QTest::mouseClick(notice->buttonOk(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return alive.isNull(); })) << "the notice closes itself";
        EXPECT_EQ(stored, checked ? std::vector<bool>{false} : std::vector<bool>{}) << checked;
    }
}

// The notice stays under the button when its window moves or grows after
// it showed, as a window manager moves a first window it centres.
TEST(LibraryNotice, FollowsTheButtonWhenItsWindowMoves) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "Xvfb (SORVEN_TEST_X11)");
    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    auto* button = new QWidget(&window);
    button->setGeometry(20, 10, 40, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* notice = LibraryNotificationViewController::showBelow(button, [](bool) {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notice));
    QPointer<LibraryNotificationViewController> alive(notice);
    // Worked out afresh on each call: the button's left edge, 4 pixels below its bottom. With the
    // window's contents starting at the screen's origin, the button at (20, 10) and 20 high puts
    // the notice at (20, 34).
    const auto under = [&] { return button->mapToGlobal(QPoint(0, button->height() + 4)); };
    EXPECT_EQ(notice->pos(), under());

    window.move(300, 200);
    // Waits for the window's own position too. Until the move takes effect, the notice and the
    // computed spot would still agree at the old place and the check would pass too early.
    EXPECT_TRUE(waitFor([&] { return window.pos() == QPoint(300, 200) && notice->pos() == under(); }))
        << "the notice stayed at " << notice->x() << "," << notice->y();
    // The button moves inside the window between two resizes, so the window changes once more
    // after the button has reached its final place. The window still stands at (300, 200), which
    // puts the notice at (360, 234) if there is no frame.
    window.resize(500, 350);
    button->move(60, 10);
    window.resize(520, 350);
    EXPECT_TRUE(waitFor([&] { return notice->pos() == under(); }))
        << "the notice stayed at " << notice->x() << "," << notice->y();
    // Waits for the deletion, so the notice is gone before the window and button it was placed
    // under.
    notice->close();
    EXPECT_TRUE(waitFor([&] { return alive.isNull(); }));
}

}  // namespace
}  // namespace sorven::library

namespace sorven::library {
namespace {

// "Try Again" after a failed upload starts it again, with its event, and a
// movie that still cannot go fails again the same way.
TEST(LibraryUploadFailure, TryAgainRepeatsTheUpload) {
    test::TempDir root;
    test::writeFile(root / "Clip.mp4", "not signed");
    // Nothing is sent through this subject, so the module gets no folder and the test concerns the
    // failure dialog alone.
    PassthroughSubject<std::shared_ptr<LibraryFolder>> noFolder;
    test::RecordingEvents events;
    test::RecordingDialogs dialogs;
    LibraryWireFrame::Environment e;
    e.interactor.main = &MainLoop::shared();
    e.interactor.folders = noFolder.eraseToAnyPublisher();
    e.interactor.rootURL = [&] { return root.path(); };
    e.presenter.main = &MainLoop::shared();
    e.presenter.events = &events;
    e.view.dialogs = &dialogs;
    SorvenNotificationCenter notificationCenter;
    // The module comes back as a raw pointer that the caller owns. Declared after the recorders
    // and the notification center, the view is destroyed before them.
    std::unique_ptr<LibraryHostingView> view(LibraryWireFrame::createModule(std::move(e), notificationCenter));
    auto item = std::make_shared<LibraryItemState>((root / "Clip.mp4").string());
    // Shows the first failure directly, without an upload before it. That is why only the retry is
    // counted as an event at the end.
    view->showUploadFailedDialog(item->path(), item);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "The upload couldn't be completed");
    EXPECT_EQ(dialogs.shown[0].message, "Sorry, something went wrong. Please try again later.");
    ASSERT_EQ(dialogs.shown[0].buttons.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].buttons[0].title, "Cancel");
    EXPECT_EQ(dialogs.shown[0].buttons[1].title, "Try Again");

    // The recorder keeps the dialog's options, so calling the second button's action stands for
    // pressing "Try Again".
    dialogs.shown[0].buttons[1].action();
    // The progress is optional: 0 means an upload has begun, while an empty value means none is
    // running. The check after the second failure expects it to be empty again.
    EXPECT_EQ(item->uploadProgress(), 0) << "shown as started at once";
    ASSERT_TRUE(waitFor([&] { return dialogs.shown.size() == 2; }));
    EXPECT_EQ(dialogs.shown[1].title, "The upload couldn't be completed");
    EXPECT_FALSE(item->uploadProgress());
    EXPECT_EQ(events.named("library_file_upload").size(), 1u);
}

}  // namespace
}  // namespace sorven::library

namespace sorven::library {
namespace {

namespace fs = std::filesystem;

// The library's pictures are files anyone may drop in its folder: the
// thumbnail reader takes only whole PNG pictures within the shared limits,
// decoded straight to about the shown size, and a picture that announces
// far more than it holds costs no more than it delivers.
TEST(LibraryThumbnail, OnlyAWholePngWithinTheLimitsBecomesAThumbnail) {
    test::TempDir dir;
    // Static, so that the lambdas in the table below can take its address without capturing it.
    static const std::uint32_t red = 0xFF0000;
    editors::test::writePng(dir / "whole.png", 4000, 3000, &red);
    const QImage whole = ThumbnailLoader::decode({(dir / "whole.png").string(), std::nullopt}, QSize(100, 100));
    ASSERT_FALSE(whole.isNull());
    // Twice the shown size, in the picture's proportions.
    EXPECT_EQ(whole.height(), 200);
    EXPECT_NEAR(whole.width(), 200 * 4 / 3.0, 1);
    // The point (100, 100) lies well inside a picture of about 267 by 200. The bounds leave room
    // for small colour shifts from decoding and scaling.
    EXPECT_GT(whole.pixelColor(100, 100).red(), 240);
    EXPECT_LT(whole.pixelColor(100, 100).green(), 16);

    // Every name ends in .png, so a refusal has to come from the contents. The two large entries
    // are about memory: 16000 by 16000 pixels at four bytes each take about 977 MiB, and 16384 by
    // 16384 take 256 MiB even at one byte each.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> write;
    } refused[] = {
        {"cut-jpeg.png",
         [](const fs::path& file) { editors::test::writeJpeg(file, {.width = 640, .height = 480, .keep = 0.6}); }},
        {"cut.png",
         [](const fs::path& file) {
             editors::test::writePng(file, 640, 480, &red);
             // Keeps the first 60 percent. The PNG header stands at the front, so the file still
             // announces 640 by 480 but ends before its pixels do.
             fs::resize_file(file, fs::file_size(file) * 6 / 10);
         }},
        {"bomb.png",
         [](const fs::path& file) {
             editors::test::writeJpeg(file, {.progressive = true, .declaredWidth = 16000, .declaredHeight = 16000});
         }},
        {"grey.png", [](const fs::path& file) { editors::test::writePng(file, 16384, 16384); }},
    };
    for (const auto& c : refused) {
        c.write(dir / c.name);
        // Created after the file is written and just before the decoding, so that the growth it
        // reports belongs to the reader and not to the picture writer.
        const test::PeakResidentGrowth growth;
        const QImage picture = ThumbnailLoader::decode({(dir / c.name).string(), std::nullopt}, QSize(100, 100));
        EXPECT_TRUE(picture.isNull()) << c.name << ": " << picture.width() << "x" << picture.height();
        // A refusal alone is not enough: decoding the whole picture first and rejecting it
        // afterwards would go past 64 MiB for the large entries. The added room is for sanitizer
        // builds, which use more memory.
        EXPECT_LT(growth.mebibytes(), 64 + test::PeakResidentGrowth::sanitizerRoomMiB) << c.name;
    }
}

}  // namespace
}  // namespace sorven::library
