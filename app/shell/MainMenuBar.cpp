/*
 * Builds the menus in the constructor, where add() makes each entry as a QAction and wraps it in
 * an ActionMenuItem. The shell then reaches an entry in two ways: through the public action
 * pointers, to connect signals, or through items(), to enable, mark and hide it. Both lead to the
 * same QAction, so a change made by one shows in the other.
 */
#include "app/shell/MainMenuBar.h"

#include <QMenu>

#include "app/uikit/MakeView.h"
#include "app/uikit/ScreenFit.h"
#include "app/uikit/about/AboutWindow.h"

namespace sorven::shell {

MainMenuBar::MainMenuBar(QWidget* parent) : QMenuBar(parent) {
    QMenu* app = addMenu("&Sorven");
    menuSorven = app->menuAction();
    about = add(app, "About Sorven");
    connect(about, &QAction::triggered, this, &MainMenuBar::showAboutWindow);
    checkForUpdates = add(app, "Check for Updates…");
    app->addSeparator();
    preferences = add(app, "Preferences…", false, QKeySequence::Preferences);
    app->addSeparator();
    quit = add(app, "Quit Sorven", false, QKeySequence::Quit);

    QMenu* file = addMenu("&File");
    newProject = add(file, "New Project", false, QKeySequence::New);
    open = add(file, "Open…", false, QKeySequence::Open);
    fileExportTimeline = add(file, "Export Timeline…", false, QKeySequence("Ctrl+E"));
    file->addSeparator();
    libraryLocation = add(file, "Library Location…");
    QMenu* bitrate = file->addMenu("Recording Bit Rate");
    bitrateLow = add(bitrate, "Low (10 Mbit/s)", true);
    bitrateMedium = add(bitrate, "Medium (25 Mbit/s)", true);
    bitrateHigh = add(bitrate, "High (100 Mbit/s)", true);

    QMenu* view = addMenu("&View");
    cameraGrid = add(view, "Camera Grid", true, QKeySequence("Ctrl+G"));
    watermark = add(view, "Watermark", true);
    alwaysOnTop = add(view, "Always on Top", true);
    view->addSeparator();
    debug = add(view, "Debug");

    QMenu* scenes = addMenu("S&cenes");
    deleteAllScenes = add(scenes, "Delete All Scenes…");

    QMenu* timeline = addMenu("&Timeline");
    // Carries no shortcut because the File menu's entry already has Ctrl+E; Qt treats one key
    // sequence on two active actions as ambiguous and triggers neither.
    timelineExportTimeline = add(timeline, "Export Timeline…");
    deleteAllClips = add(timeline, "Delete All Clips…");

    QMenu* helpMenu = addMenu("&Help");
    help = add(helpMenu, "Sorven Help", false, QKeySequence::HelpContents);
    systemRequirements = add(helpMenu, "System Requirements");
    copyDebugInfo = add(helpMenu, "Copy Debug Info");
}

// Defined here, where AboutWindow is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
MainMenuBar::~MainMenuBar() = default;

void MainMenuBar::showAboutWindow() {
    if (!aboutWindow_) aboutWindow_.reset(make<AboutWindow>(urlOpener_));
    showOver(aboutWindow_.get(), window());
}

QAction* MainMenuBar::add(QMenu* menu, const QString& title, bool checkable, const QKeySequence& shortcut) {
    QAction* action = menu->addAction(title);
    action->setObjectName(title);
    action->setShortcut(shortcut);
    // Worked through: a marked action is clicked, Qt unmarks it and emits triggered(false), and
    // the handler sets the mark back to true. Being connected at creation, it runs before handlers
    // connected later, so these see the old mark.
    if (checkable) {
        action->setCheckable(true);
        // Undo the mark's own flip: the commands set every mark themselves.
        connect(action, &QAction::triggered, action, [action](bool checked) {
            const QSignalBlocker blocker(action);
            action->setChecked(!checked);
        });
    }
    // Held by pointer so that the addresses item() hands out stay valid while the vector grows.
    items_.push_back(std::make_unique<ActionMenuItem>(action));
    return action;
}

// A linear search by address; an action that add() did not make gives null.
MenuItem* MainMenuBar::item(QAction* action) {
    for (auto& item : items_)
        if (item->action() == action) return item.get();
    return nullptr;
}

// About, Preferences, Quit, Help and System Requirements are not included; they are reached
// through their action pointers.
MenuItems MainMenuBar::items() {
    MenuItems items;
    items.menuCheckForUpdates = item(checkForUpdates);
    items.menuLibraryLocation = item(libraryLocation);
    items.menuBitrateLow = item(bitrateLow);
    items.menuBitrateMedium = item(bitrateMedium);
    items.menuBitrateHigh = item(bitrateHigh);
    items.menuNewProject = item(newProject);
    items.menuOpen = item(open);
    items.menuFileExportTimeline = item(fileExportTimeline);
    items.menuCameraGrid = item(cameraGrid);
    items.menuWatermark = item(watermark);
    items.menuDeleteAllScenes = item(deleteAllScenes);
    items.menuTimelineExportTimeline = item(timelineExportTimeline);
    items.menuDeleteAllClips = item(deleteAllClips);
    items.menuAlwaysOnTop = item(alwaysOnTop);
    items.menuDebug = item(debug);
    items.menuCopyDebugInfo = item(copyDebugInfo);
    return items;
}

}  // namespace sorven::shell
