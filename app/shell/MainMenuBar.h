// The application's menu bar: every item the shell drives, built in code.
// Each item is a QAction; `items()` hands them to the shell's menu commands
// as MenuItem values, and each action's signal is there to connect.
//
// "About Sorven" opens the About window, made on first use and kept (and
// brought back) for as long as the bar, which lives with the application.
//
// A checkable QAction flips its own mark when triggered; the commands flip
// the marks themselves, so the actions here keep their mark until told.
//
// GUI thread.
#pragma once

#include <QAction>
#include <QMenuBar>
#include <memory>
#include <vector>

#include "app/model/shell/ApplicationMenu.h"
#include "app/model/shell/MenuItem.h"
#include "app/uikit/DesktopUrlOpener.h"

namespace sorven {
class AboutWindow;
}

namespace sorven::shell {

class ActionMenuItem final : public MenuItem {
public:
    explicit ActionMenuItem(QAction* action) : action_(action) {}
    void setEnabled(bool enabled) override { action_->setEnabled(enabled); }
    bool isEnabled() const override { return action_->isEnabled(); }
    void setChecked(bool checked) override { action_->setChecked(checked); }
    bool isChecked() const override { return action_->isChecked(); }
    void setVisible(bool visible) override { action_->setVisible(visible); }
    QAction* action() const { return action_; }

private:
    QAction* action_;
};

class MainMenuBar : public QMenuBar {
    Q_OBJECT

public:
    explicit MainMenuBar(QWidget* parent = nullptr);
    ~MainMenuBar() override;

    MenuItems items();
    // The item of an action the bar made.
    MenuItem* item(QAction* action);

    QAction* menuSorven = nullptr;
    QAction* about = nullptr;
    QAction* checkForUpdates = nullptr;
    QAction* preferences = nullptr;
    QAction* quit = nullptr;
    QAction* newProject = nullptr;
    QAction* open = nullptr;
    QAction* fileExportTimeline = nullptr;
    QAction* libraryLocation = nullptr;
    QAction* bitrateLow = nullptr;
    QAction* bitrateMedium = nullptr;
    QAction* bitrateHigh = nullptr;
    QAction* cameraGrid = nullptr;
    QAction* watermark = nullptr;
    QAction* alwaysOnTop = nullptr;
    QAction* debug = nullptr;
    QAction* deleteAllScenes = nullptr;
    QAction* timelineExportTimeline = nullptr;
    QAction* deleteAllClips = nullptr;
    QAction* help = nullptr;
    QAction* systemRequirements = nullptr;
    QAction* copyDebugInfo = nullptr;

    // Shows the About window, making it the first time.
    void showAboutWindow();
    // Nothing until the About window was first asked for.
    AboutWindow* aboutWindow() const { return aboutWindow_.get(); }

private:
    QAction* add(QMenu* menu, const QString& title, bool checkable = false,
                 const QKeySequence& shortcut = QKeySequence());

    std::vector<std::unique_ptr<ActionMenuItem>> items_;
    DesktopUrlOpener urlOpener_;
    std::unique_ptr<AboutWindow> aboutWindow_;
};

}  // namespace sorven::shell
