/*
 * Runs the main window: its title bar, menu, central view and saved frame. The constructor builds
 * the widgets and fills gaps in the environment before the main view is made from it;
 * setupWindow() then subscribes to the project, library and broadcast publishers, whose values
 * arrive on the environment's executor and change the title and icons. The button actions also
 * carry state as properties, such as `isLive`, which showStreamSheet() reads back. restoreFrame()
 * and settleFrame() share firstStart_, so they belong in that order. MainScreenDesktop, at the
 * end, shows dialogs and dispatches named keys.
 */
#include "app/shell/MainWindowController.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/composition/editors/EditorEnvironment.h"
#include "app/main/view/MainViewIcons.h"
#include "app/model/uikit/Palette.h"
#include "app/shell/ComposedCanvasPanels.h"
#include "app/shell/MainMenuBar.h"
#include "app/uikit/DesktopOpener.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/QtRunOnMain.h"
#include "app/uikit/ScreenFit.h"
#include "app/uikit/dialog/DialogWireFrame.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/account/User.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/core/Color.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/core/UndoManager.h"
#include "kit/scenes/library/LibraryFolder.h"
#include "kit/timeline/Timeline.h"

namespace sorven::shell {

// Sign-ins reach the window's user item while the window exists.
class SignInObserver final : public UserLoggedStateChanges {
public:
    explicit SignInObserver(MainWindowController* window) : window_(window) {}
    void userLoggedIn(const User& user) override {
        if (window_) window_->showUserAvatar(user);
    }
    void userLoggedOut() override {
        if (window_) window_->showLoggedOutUserIcon();
    }

private:
    // Clears itself when the window is destroyed, so a sign-in notice that comes later does
    // nothing.
    QPointer<MainWindowController> window_;
};

namespace {

constexpr int itemSize = 25;
constexpr int avatarWidth = 30;
constexpr double titleFontSize = 18;

QIcon itemImage(const char* name, int width = itemSize) {
    return MainWindowController::titleBarImage(std::nullopt, mainscreen::mainViewIcon(name), width, itemSize);
}

// Undo and Redo belong to a text field while one has the keyboard.
bool textFieldHasFocus() {
    // With no focused widget the casts all give null, which counts as no text field.
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
           qobject_cast<QAbstractSpinBox*>(focus);
}

}  // namespace

MainWindowController::MainWindowController(Environment environment, SorvenNotificationCenter& notificationCenter,
                                           QWidget* parent)
    : QMainWindow(parent), environment_(std::move(environment)), notificationCenter_(notificationCenter) {
    setObjectName("mainWindow");
    setWindowTitle(title);
    menu_ = new MainMenuBar(this);
    setMenuBar(menu_);
    connect(menu_->debug, &QAction::triggered, this, &MainWindowController::openDebugWindow);
    // The main view's keyboard table names the same window for Ctrl+Shift+D;
    // it works from any view of this window, the menu item being hidden.
    auto* debugShortcut = new QShortcut(QKeySequence("Ctrl+Shift+D"), this);
    connect(debugShortcut, &QShortcut::activated, this, &MainWindowController::openDebugWindow);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Palette::background1()));
    setPalette(palette);
    setAutoFillBackground(true);

    toolbar_ = new QToolBar("Title Bar", this);
    toolbar_->setObjectName("titleBar");
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    // As wide as the avatar, the widest picture drawn for the bar; a narrower size would scale the
    // initials down.
    toolbar_->setIconSize(QSize(avatarWidth, itemSize));
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar_);

    buttonLibrary_ = toolbar_->addAction(itemImage("Icon-TitleBar-Library"), "Library");
    buttonLibrary_->setObjectName("buttonLibrary");
    // This spacer and the trailing one both expand and share the free width, which holds the title
    // between the two groups of buttons.
    auto* leading = new QWidget(toolbar_);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(leading);
    labelTitle_ = new QLabel(toolbar_);
    labelTitle_->setObjectName("labelTitle");
    labelTitle_->setAlignment(Qt::AlignCenter);
    labelTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(toQColor(Palette::foreground1()).name()));
    toolbar_->addWidget(labelTitle_);
    auto* trailing = new QWidget(toolbar_);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(trailing);
    buttonUser_ = toolbar_->addAction(itemImage("Icon-TitleBar-User"), "Account");
    buttonUser_->setObjectName("buttonUser");
    buttonStream_ = toolbar_->addAction(itemImage("Icon-TitleBar-Stream"), "Go Live");
    buttonStream_->setObjectName("buttonStream");
    buttonExport_ = toolbar_->addAction(itemImage("Icon-TitleBar-Export"), "Export");
    buttonExport_->setObjectName("buttonExport");
    connect(buttonLibrary_, &QAction::triggered, this, &MainWindowController::openLibrary);
    connect(buttonStream_, &QAction::triggered, this, &MainWindowController::showStreamSheet);
    connect(buttonExport_, &QAction::triggered, this, &MainWindowController::exportClicked);

    auto* undoAction = new QAction("Undo", this);
    undoAction->setShortcut(QKeySequence("Ctrl+Z"));
    connect(undoAction, &QAction::triggered, this, &MainWindowController::undo);
    auto* redoAction = new QAction("Redo", this);
    redoAction->setShortcut(QKeySequence("Ctrl+Shift+Z"));
    connect(redoAction, &QAction::triggered, this, &MainWindowController::redo);
    // The two actions appear in no menu or toolbar; adding them to the window is what makes their
    // shortcuts work.
    addAction(undoAction);
    addAction(redoAction);

    // Until the developer window has its own, its shortcut is the menu's item.
    if (!environment_.view.keyboard.showDeveloperWindow)
        environment_.view.keyboard.showDeveloperWindow = [debug = QPointer<QAction>(menu_->debug)] {
            if (debug) debug->trigger();
        };
    // Panels supplied by the caller win. Otherwise they are composed from whichever of the
    // composition and the editors exists, and stay null when there is neither. The editors receive
    // a pointer to this window's desktop_ member, so they must not use it after the window is
    // gone.
    if (!environment_.view.panels) {
        auto editors = environment_.makeEditors ? environment_.makeEditors(&desktop_) : nullptr;
        if (environment_.composition || editors)
            environment_.view.panels =
                std::make_shared<ComposedCanvasPanels>(environment_.composition, std::move(editors));
    }
    // Made only now because the view is built from environment_.view, whose shortcut function and
    // panels were completed just above.
    auto* view = make<mainscreen::MainView>(environment_.view);
    // The presenter holds the view weakly; the window's widget tree owns it,
    // and the handle goes before the widget does.
    view_ = std::shared_ptr<mainscreen::MainView>(view, [](mainscreen::MainView*) {});
    setCentralWidget(view);
    resize(style::toQSize(style::mainWindow.size));
    // Dialogs that no window of the application asked for show over this one.
    DialogView::setMainWindow(this);
}

MainWindowController::~MainWindowController() {
    // signIns_ is null when setupWindow() never ran.
    if (signIns_) notificationCenter_.unregisterObserver<UserLoggedStateChanges>(signIns_);
    view_.reset();
}

// Call this once: a second call would add another set of subscriptions and replace signIns_, and
// the destructor unregisters only the observer held last. The environment's executor must be set,
// as it is dereferenced unchecked.
void MainWindowController::setupWindow(AnyPublisher<std::shared_ptr<Timeline>> currentTimeline,
                                       AnyPublisher<std::shared_ptr<LibraryFolder>> libraryFolder,
                                       AnyPublisher<bool> isBroadcasting, const std::optional<User>& signedInUser) {
    Executor& main = *environment_.executor;
    QPointer<MainWindowController> weak(this);
    // The first icon comes from the argument; later changes arrive through the observer registered
    // below.
    if (signedInUser)
        showUserAvatar(*signedInUser);
    else
        showLoggedOutUserIcon();
    // The sinks capture a QPointer, not `this`, because a value already queued on the executor may
    // be delivered after the window is destroyed.
    cancellables_.insert(isBroadcasting.receiveOn(main).sink([weak](const bool& live) {
        if (weak) weak->updateStreamButton(live);
    }));
    signIns_ = std::make_shared<SignInObserver>(this);
    notificationCenter_.registerObserver<UserLoggedStateChanges>(signIns_);
    cancellables_.insert(libraryFolder.receiveOn(main).sink([weak](const std::shared_ptr<LibraryFolder>& folder) {
        if (weak) weak->observeLibraryFiles(folder);
    }));
    cancellables_.insert(currentTimeline.receiveOn(main).sink([weak](const std::shared_ptr<Timeline>& timeline) {
        if (weak) weak->timelineChanged(timeline);
    }));
}

void MainWindowController::timelineChanged(const std::shared_ptr<Timeline>& timeline) {
    updateTitle(timeline);
    // Ends the subscription to the former project before the new one starts, so that a later save
    // of the old project cannot change this window's title. With no new project the title stays
    // and nothing is watched.
    pathCancellable_.cancel();
    if (!timeline) return;
    QPointer<MainWindowController> weak(this);
    // Held weakly so that the subscription does not keep a closed project alive; once it is gone,
    // lock() gives null and updateTitle() returns at once.
    std::weak_ptr<Timeline> project = timeline;
    // The store has happened by the time the main loop runs this.
    pathCancellable_ = timeline->filePathURLPublisher()
                           .receiveOn(*environment_.executor)
                           .sink([weak, project](const std::optional<std::filesystem::path>& path) {
                               if (weak && path) weak->updateTitle(project.lock());
                           });
}

// A project that has no file path yet leaves the present title and label standing.
void MainWindowController::updateTitle(const std::shared_ptr<Timeline>& timeline) {
    if (!timeline) return;
    const auto path = timeline->filePathURL();
    if (!path) return;
    // Only the last extension is dropped: a file "Trip.v2.proj" gives the name "Trip.v2", shown
    // alone in the label and followed by the application's title in the window title.
    const QString name = QString::fromStdString(path->stem().string());
    setWindowFilePath(name);
    // The project, then the application once, as the desktop's windows
    // name themselves: ending in the application's name, the title is not
    // given it a second time by the toolkit.
    setWindowTitle(name + " — " + title);
    labelTitle_->setText(name);
}

// Replaces the watch on the former folder. A null folder ends watching and leaves the badge as it
// is.
void MainWindowController::observeLibraryFiles(const std::shared_ptr<LibraryFolder>& folder) {
    filesCancellable_.cancel();
    if (!folder) return;
    QPointer<MainWindowController> weak(this);
    filesCancellable_ =
        folder->filesPublisher().receiveOn(*environment_.executor).sink([weak](const LibraryFolder::Files& files) {
            // An empty list returns early, so it neither clears the badge nor brings up a notice.
            if (!weak || files.empty()) return;
            const auto lastOpened =
                weak->environment_.lastOpenedLibraryDate ? weak->environment_.lastOpenedLibraryDate() : std::nullopt;
            weak->updateLibraryBadge(hasNewLibraryFiles(files, lastOpened), true);
        });
}

// Compares the newest creation date with the last opening. With files from 9:00 and 10:05 and an
// opening at 10:00, 10:05 is later and the answer is true; a newest file of exactly 10:00 gives
// false. If the library was never opened, any file counts as new.
bool MainWindowController::hasNewLibraryFiles(const std::vector<RecordingLibrary::File>& files,
                                              std::optional<std::chrono::system_clock::time_point> lastOpened) {
    if (files.empty()) return false;
    if (!lastOpened) return true;
    const auto newest = std::max_element(files.begin(), files.end(),
                                         [](const auto& a, const auto& b) { return a.creationDate < b.creationDate; });
    // The dereference relies on the empty check above, since max_element returns end() for an
    // empty range.
    return *lastOpened < newest->creationDate;
}

void MainWindowController::updateLibraryBadge(bool hasNewFiles, bool showNotice) {
    buttonLibrary_->setIcon(itemImage(hasNewFiles ? "Icon-TitleBar-Library-Active" : "Icon-TitleBar-Library"));
    buttonLibrary_->setProperty("hasNewFiles", hasNewFiles);
    // A missing preference function counts as notices switched off. The badge itself changes
    // whatever the preference says.
    const bool noticeOn = environment_.shouldShowLibraryNotification && environment_.shouldShowLibraryNotification();
    if (hasNewFiles && showNotice && noticeOn && environment_.showLibraryNotice)
        environment_.showLibraryNotice(itemWidget(buttonLibrary_));
}

QWidget* MainWindowController::itemWidget(QAction* item) const { return toolbar_->widgetForAction(item); }

// Clears the badge without a notice, stores the opening time, then shows the window. The stored
// time is what observeLibraryFiles() compares against when the library next changes.
void MainWindowController::openLibrary() {
    updateLibraryBadge(false, false);
    // Opening the library is what makes its files seen: without the date,
    // every later change of the library would count all files as new again.
    if (environment_.storeLastOpenedLibraryDate)
        environment_.storeLastOpenedLibraryDate(std::chrono::system_clock::now());
    if (!libraryWindow_ && environment_.makeLibraryWindow) {
        libraryWindow_ = environment_.makeLibraryWindow(this);
        // A closed library window is gone; the next click makes a new one.
        if (libraryWindow_) libraryWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    showOver(libraryWindow_, this);
    if (environment_.track) environment_.track("library_opened");
}

void MainWindowController::openDebugWindow() {
    // The debug window's pages read the engine's main-queue state as they
    // are made: from a key or menu event, the window opens on the main loop.
    runOnMain(
        environment_.executor, this, [](MainWindowController& window) { window.showDebugWindow(); },
        MainHop::alwaysPost);
}

// Reached by way of openDebugWindow(), which posts it to the main loop. A debug window that still
// exists is shown again, not made anew.
void MainWindowController::showDebugWindow() {
    if (!debugWindow_ && environment_.makeDebugWindow) debugWindow_ = environment_.makeDebugWindow(this);
    showOver(debugWindow_, this);
}

void MainWindowController::showStreamSheet() {
    if (!streamWindow_ && environment_.makeStreamSheet) {
        // The live state is the property updateStreamButton() stored on the button. It is read
        // only when the sheet is made, so a sheet that already exists is shown as it was built.
        streamWindow_ = environment_.makeStreamSheet(this, buttonStream_->property("isLive").toBool());
        // Window modality blocks input to this window while the sheet is open but leaves unrelated
        // windows usable.
        if (streamWindow_) streamWindow_->setWindowModality(Qt::WindowModal);
    }
    if (streamWindow_) {
        streamWindow_->show();
        streamWindow_->raise();
    }
}

void MainWindowController::exportClicked() {
    if (!view_) return;
    // The export runs in the timeline view; while the main view has none, the click does nothing.
    if (auto* timeline = view_->timelineView()) timeline->exportTimeline();
}

void MainWindowController::showUserAvatar(const User& user) {
    buttonUser_->setIcon(titleBarImage(initials(QString::fromStdString(user.name)), QIcon(), avatarWidth, itemSize));
    buttonUser_->setProperty("initials", initials(QString::fromStdString(user.name)));
}

void MainWindowController::showLoggedOutUserIcon() {
    buttonUser_->setIcon(itemImage("Icon-TitleBar-User"));
    // An invalid QVariant removes the dynamic property, so a signed-out window has no `initials`
    // at all instead of an empty text.
    buttonUser_->setProperty("initials", QVariant());
}

void MainWindowController::updateStreamButton(bool isLive) {
    buttonStream_->setIcon(itemImage(isLive ? "Icon-TitleBar-Stream-Active" : "Icon-TitleBar-Stream"));
    buttonStream_->setProperty("isLive", isLive);
}

void MainWindowController::undo() {
    // The manager is asked for on each use and not stored. While a text field has the focus the
    // project's history is left untouched, so that editing a text does not step the project back.
    if (!textFieldHasFocus() && environment_.undoManager) environment_.undoManager().undo();
}

void MainWindowController::redo() {
    if (!textFieldHasFocus() && environment_.undoManager) environment_.undoManager().redo();
}

// Takes the first character of the first and the last word: "One Two Three" gives "OT" and "One"
// gives "O". A trailing space makes the last part empty, so "One " also gives "O", and an empty
// name gives an empty text.
QString MainWindowController::initials(const QString& name) {
    const QStringList parts = name.split(u' ');
    auto firstGrapheme = [](const QString& word) -> QString {
        if (word.isEmpty()) return {};
        // Cuts at a grapheme boundary, not after one QChar, so that a letter with a combining
        // accent or an emoji made of several code units stays whole.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = finder.toNextBoundary();
        return word.left(end > 0 ? end : word.size());
    };
    // split() returns at least one part even for an empty name, so front() is valid.
    QString result = firstGrapheme(parts.front());
    if (parts.size() >= 2) result += firstGrapheme(parts.back());
    return result;
}

QIcon MainWindowController::titleBarImage(const std::optional<QString>& text, const QIcon& image, int width,
                                          int height) {
    const qreal scale = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels but drawn in logical ones: 30 by 25 at a scale of 2
    // makes 60 by 50 pixels, while the drawing below still counts to 30 and 25.
    QPixmap pixmap(QSize(width, height) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (text) {
        QFont font = QApplication::font();
        font.setPixelSize(int(titleFontSize));
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 128));
        painter.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, *text);
    }
    if (!image.isNull()) {
        // The icon may offer less than the 24 by 24 asked for, so centring uses the size it really
        // gives. A 24-pixel picture in a width of 30 starts at x = 3.
        const QSize size = image.actualSize(QSize(24, 24));
        image.paint(&painter,
                    QRect((width - size.width()) / 2, (height - size.height()) / 2, size.width(), size.height()));
    }
    painter.end();
    return QIcon(pixmap);
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    // The project is saved whenever the main view goes away.
    if (view_) view_->viewWillDisappear();
    saveFrame();
    QMainWindow::closeEvent(event);
}

void MainWindowController::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example on return from the
    // minimised state; only a show made by the application corrects the position.
    if (!event->spontaneous()) keepOnScreen(this);
    QMainWindow::showEvent(event);
}

void MainWindowController::restoreFrame() {
    const auto saved = environment_.savedFrame ? environment_.savedFrame() : std::nullopt;
    // The length is checked first, so an overlong text is never decoded. Missing, overlong and
    // rejected geometry all count as a first start.
    firstStart_ = !(saved && saved->geometry.size() <= SavedFrame::maximumLength &&
                    restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved->geometry))));
    if (firstStart_) {
        // A new project shows no band; the window opens at the size it
        // keeps, so that where the window manager centres it stays centred.
        if (view_) view_->hideTimeline();
        sizeForScreen(this);
        return;
    }
    // Reading `saved` is valid here because firstStart_ is false only when a frame was present and
    // accepted.
    if (view_) view_->restoreTimelineArea(saved->timelineShown);
    keepOnScreen(this);
}

void MainWindowController::settleFrame() {
    // Reads and clears the flag in one step: the first call after a first start settles the
    // opening place, and later calls only keep the window on screen.
    if (std::exchange(firstStart_, false))
        settleFirstPlace(this);
    else
        keepOnScreen(this);
}

void MainWindowController::saveFrame() {
    if (!environment_.saveFrame) return;
    // Without a view the timeline is recorded as shown. The geometry is stored as base64 text, the
    // form restoreFrame() decodes.
    environment_.saveFrame(
        SavedFrame{saveGeometry().toBase64().toStdString(), view_ ? view_->isShowingTimeline() : true});
}

void MainWindowController::setFloating(bool floating) {
    // Read before the flag changes, so that a window that was hidden stays hidden afterwards.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    // Changing a window flag hides the window.
    if (visible) show();
}

void MainWindowController::bringToFront(bool makeKey) {
    show();
    raise();
    if (makeKey) activateWindow();
}

namespace {

// Shares ownership of the view, so isShowing() can still be asked for as long as the caller keeps
// this handle.
class ShownModuleDialog final : public ShownDialog {
public:
    explicit ShownModuleDialog(std::shared_ptr<DialogView> view) : view_(std::move(view)) {}
    bool isShowing() const override { return view_->isShowing(); }

private:
    std::shared_ptr<DialogView> view_;
};

}  // namespace

std::shared_ptr<ShownDialog> MainScreenDesktop::show(DialogOptions options) {
    // Copied out first, because the options are moved into the dialog on the next line.
    const auto title = options.title.value_or("");
    auto view = DialogWireFrame::createModule(std::move(options));
    // Window managers and tools find the dialog by its title.
    if (QDialog* dialog = view->dialog()) dialog->setWindowTitle(QString::fromStdString(title));
    view->show();
    return std::make_shared<ShownModuleDialog>(std::move(view));
}

void MainScreenDesktop::open(const std::string& url) { DesktopOpener::open(QUrl(QString::fromStdString(url))); }

// One name may have several handlers; they are appended and later run in the order they were
// registered.
void MainScreenDesktop::onKeyDown(const std::string& name, std::function<void()> handler) {
    handlers_[name].push_back(std::move(handler));
}

void MainScreenDesktop::hotKeyPressed(const std::string& name) {
    const auto found = handlers_.find(name);
    if (found == handlers_.end()) return;
    // A handler may register others; run the ones there were.
    const auto handlers = found->second;
    // Walking the stored vector itself would break if a handler called onKeyDown() for the same
    // name, since push_back can move the elements being visited.
    for (const auto& handler : handlers) handler();
}

}  // namespace sorven::shell
