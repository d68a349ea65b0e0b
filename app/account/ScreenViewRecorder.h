// Sends a screen view for every screen the application opens: the main
// window, the keyboard-shortcuts, sign-in, library and debug windows, the
// stream sheet, the about and acknowledgements windows. A screen is named
// after the view of its screen module: the main window's "MainView", a
// styled window's content ("PreferencesView", "LoginRegisterView",
// "LibraryHostingView"), and a window that is its own view by its class
// ("DebugWindowController", "StreamView", "AboutWindow"); never after its
// title, which may carry a project's or a user's name.
//
// The toolkit's own windows (message dialogs, file choosers, the tray
// icon's window), menus, pop-ups, notices and tool tips are no screens, and
// a window coming back from the task bar or another desktop was not opened
// again.
//
// Installed on the application object, whose child it becomes; GUI thread.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace sorven::account {

class ScreenViewRecorder final : public QObject {
    Q_OBJECT

public:
    ScreenViewRecorder(std::function<void(const std::string& name)> screen, QObject* application);

    // The screen a window shows; nothing for a window that is no screen.
    static std::optional<std::string> screenName(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const std::string&)> screen_;
};

}  // namespace sorven::account
