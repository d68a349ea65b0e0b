// The main window: the main screen's view as its content, a toolbar with the
// library, user, stream and export items and the open project's name, the
// window title naming the project ("<project> — Sorven"), the library's
// new-files badge and notice, the signed-in user's initials, the live state
// of the broadcast, and Undo and Redo on the timeline's edits.
//
// GUI thread (the main loop's); the engine's publishers reach it there.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/presenter/HotKeys.h"
#include "app/main/view/MainView.h"
#include "app/model/shared/DialogHost.h"
#include "app/model/uikit/UrlOpener.h"
#include "kit/messages/RecordingLibrary.h"
#include "kit/platform/Cancellable.h"

class QAction;
class QLabel;
class QToolBar;

namespace sorven {
class LibraryFolder;
class SorvenNotificationCenter;
class Timeline;
class UndoManager;
struct User;
}  // namespace sorven
namespace sorven::composition {
struct CompositionEnvironment;
}
namespace sorven::editors {
struct EditorEnvironment;
}

namespace sorven::shell {

class MainMenuBar;

// The main screen's ports on the desktop: the dialog module, the desktop's
// URL handler, and the scene hot keys, kept by name until shortcuts are
// recorded for them (no key is bound before). GUI thread.
class MainScreenDesktop final : public DialogHost, public UrlOpener, public mainscreen::HotKeys {
public:
    std::shared_ptr<ShownDialog> show(DialogOptions options) override;
    void open(const std::string& url) override;
    void onKeyDown(const std::string& name, std::function<void()> handler) override;
    // The global shortcut of `name` was pressed.
    void hotKeyPressed(const std::string& name);

private:
    std::map<std::string, std::vector<std::function<void()>>> handlers_;
};

class MainWindowController : public QMainWindow {
    Q_OBJECT

public:
    static constexpr const char* title = "Sorven";

    // The window's place and size between runs: the toolkit's saved
    // geometry (base64), and whether the timeline area was shown, which the
    // height includes.
    struct SavedFrame {
        std::string geometry;
        bool timelineShown = true;
        // Longer saved text is not a geometry this window wrote.
        static constexpr std::size_t maximumLength = 4096;
    };

    // What the window reaches outside itself; the shell fills it with the
    // engine's shared parts, tests with their own.
    struct Environment {
        Executor* executor = nullptr;
        mainscreen::MainView::Environment view;
        std::function<UndoManager&()> undoManager;
        std::function<std::optional<std::chrono::system_clock::time_point>()> lastOpenedLibraryDate;
        std::function<void(std::chrono::system_clock::time_point)> storeLastOpenedLibraryDate;
        std::function<bool()> shouldShowLibraryNotification;
        std::function<void(const std::string& event)> track;
        // The library window, made when the library item opens it; the
        // library's own module fills this.
        std::function<QWidget*(QWidget* parent)> makeLibraryWindow;
        // The notice that the library holds new files.
        std::function<void(QWidget* anchor)> showLibraryNotice;
        // The stream set-up sheet, made on the first click of the stream item.
        std::function<QWidget*(QWidget* parent, bool isLive)> makeStreamSheet;
        // The developer window, made on its first opening and kept.
        std::function<QWidget*(QWidget* parent)> makeDebugWindow;
        // The scenes strip's and the camera and filter drawers' feeds, and
        // the layer editors' environment over the window's dialogs: the
        // window assembles them into the view's panels when `view.panels`
        // is not given.
        std::shared_ptr<composition::CompositionEnvironment> composition;
        std::function<std::shared_ptr<editors::EditorEnvironment>(DialogHost* dialogs)> makeEditors;
        // Where the window was when the last run closed it, and where it
        // is kept for the next run.
        std::function<std::optional<SavedFrame>()> savedFrame;
        std::function<void(const SavedFrame&)> saveFrame;
    };

    // The user item follows the sign-ins `notificationCenter` tells of; it
    // outlives the window.
    MainWindowController(Environment environment, SorvenNotificationCenter& notificationCenter,
                         QWidget* parent = nullptr);
    ~MainWindowController() override;

    // Subscribes the title, the badge, the user item and the stream item
    // to what they show. Once, after construction.
    void setupWindow(AnyPublisher<std::shared_ptr<Timeline>> currentTimeline,
                     AnyPublisher<std::shared_ptr<LibraryFolder>> libraryFolder, AnyPublisher<bool> isBroadcasting,
                     const std::optional<User>& signedInUser);

    MainMenuBar* menu() const { return menu_; }
    QToolBar* titleBar() const { return toolbar_; }
    QLabel* labelTitle() const { return labelTitle_; }
    QAction* buttonLibrary() const { return buttonLibrary_; }
    QAction* buttonUser() const { return buttonUser_; }
    QAction* buttonStream() const { return buttonStream_; }
    QAction* buttonExport() const { return buttonExport_; }
    QWidget* libraryWindow() const { return libraryWindow_; }
    QWidget* streamWindow() const { return streamWindow_; }
    const std::shared_ptr<mainscreen::MainView>& mainView() const { return view_; }
    MainScreenDesktop& desktop() { return desktop_; }

    // The library window's maker, once what it needs exists.
    void setMakeLibraryWindow(std::function<QWidget*(QWidget* parent)> make) {
        environment_.makeLibraryWindow = std::move(make);
    }
    // Back where the last run left it (else at its first size, fitted to
    // the screen, its place left to the window manager), and on the screen
    // either way; before the main screen's presenter runs.
    void restoreFrame();
    // Once the window is first on the screen: a first start's window that
    // nothing placed is centred, and the frame is kept on the screen.
    void settleFrame();
    void saveFrame();
    void setFloating(bool floating);
    void bringToFront(bool makeKey);

    void updateTitle(const std::shared_ptr<Timeline>& timeline);
    void openLibrary();
    void showStreamSheet();
    // The Debug menu item and Ctrl+Shift+D: shows the developer window, on
    // the main loop; safe from any event handler of the GUI thread.
    void openDebugWindow();
    QWidget* debugWindow() const { return debugWindow_; }
    void exportClicked();
    void showUserAvatar(const User& user);
    void showLoggedOutUserIcon();
    void updateStreamButton(bool isLive);
    void updateLibraryBadge(bool hasNewFiles, bool showNotice);
    void undo();
    void redo();

    // Whether any of `files` is newer than the stored date; with no date
    // stored, whether there are files at all.
    static bool hasNewLibraryFiles(const std::vector<RecordingLibrary::File>& files,
                                   std::optional<std::chrono::system_clock::time_point> lastOpened);
    // The first letter of the first and of the last word of a name split
    // at each space; letters as the user wrote them, whole graphemes.
    static QString initials(const QString& name);
    // An item image of width x height: the text centred, or the image at
    // its own size centred.
    static QIcon titleBarImage(const std::optional<QString>& text, const QIcon& image, int width, int height);

protected:
    void closeEvent(QCloseEvent* event) override;
    // A window shown again comes back on the screen, whatever the screen
    // became while it was away.
    void showEvent(QShowEvent* event) override;

private:
    void timelineChanged(const std::shared_ptr<Timeline>& timeline);
    void showDebugWindow();
    void observeLibraryFiles(const std::shared_ptr<LibraryFolder>& folder);
    QWidget* itemWidget(QAction* item) const;

    Environment environment_;
    bool firstStart_ = false;
    MainMenuBar* menu_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QAction* buttonLibrary_ = nullptr;
    QAction* buttonUser_ = nullptr;
    QAction* buttonStream_ = nullptr;
    QAction* buttonExport_ = nullptr;
    QLabel* labelTitle_ = nullptr;
    QPointer<QWidget> streamWindow_;
    QPointer<QWidget> libraryWindow_;
    QPointer<QWidget> debugWindow_;
    std::shared_ptr<mainscreen::MainView> view_;
    SorvenNotificationCenter& notificationCenter_;
    std::shared_ptr<class SignInObserver> signIns_;
    MainScreenDesktop desktop_;
    CancellableSet cancellables_;
    Cancellable filesCancellable_;
    Cancellable pathCancellable_;
};

}  // namespace sorven::shell
