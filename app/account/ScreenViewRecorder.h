// Sends a screen view for every window the application opens: the main
// window, the sign-in, preferences, library and debug windows, dialogs.
// Menus, pop-ups and tool tips are no screens, and a window coming back
// from the task bar or another desktop was not opened again.
//
// A screen is named after the window's class (without its namespace), never
// after its title, which may carry a project's or a user's name.
//
// Installed on the application object, whose child it becomes; GUI thread.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QWidget;

namespace sorven::account {

class ScreenViewRecorder final : public QObject {
    Q_OBJECT

public:
    ScreenViewRecorder(std::function<void(const std::string& name)> screen, QObject* application);

    static std::string screenName(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const std::string&)> screen_;
};

}  // namespace sorven::account
