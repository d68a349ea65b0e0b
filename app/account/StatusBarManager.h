// The application's tray icon: clicking it brings the main window back to
// the front, also from minimised or hidden, and activates it when it was
// not on screen. Only made where the desktop has a tray: without one there
// is no icon (and nothing else to click).
//
// GUI thread only; one per process, set up once near the end of launching.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>

class QWidget;

namespace sorven::account {

class StatusBarManager : public QObject {
    Q_OBJECT
public:
    static StatusBarManager& shared();

    // `window` gives the main window, or null when there is none yet.
    void setup(std::function<QWidget*()> window);
    void makeAppvisible();

    QSystemTrayIcon* statusBarItem() const { return statusBarItem_; }

private:
    QPointer<QSystemTrayIcon> statusBarItem_;
    std::function<QWidget*()> window_;
};

}  // namespace sorven::account
