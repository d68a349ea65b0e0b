// The application's tray icon: clicking it brings the main window back to
// the front, also from minimised or hidden, and always makes the
// application active (the keyboard goes to its last key window). Only
// made where the desktop has a tray: without one there is no icon (and
// nothing else to click).
//
// GUI thread only; the application owns one, set up once near the end of
// launching.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>

class QWidget;
class QWindow;

namespace sorven::account {

class StatusBarManager : public QObject {
    Q_OBJECT
public:
    // `window` gives the main window, or null when there is none yet.
    void setup(std::function<QWidget*()> window);
    void makeAppvisible();

    QSystemTrayIcon* statusBarItem() const { return statusBarItem_; }

private:
    void keyWindowChanged(QWindow* focus);

    QPointer<QSystemTrayIcon> statusBarItem_;
    QPointer<QWidget> lastKeyWindow_;
    std::function<QWidget*()> window_;
};

}  // namespace sorven::account
