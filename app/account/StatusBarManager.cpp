#include "app/account/StatusBarManager.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include "kit/core/Log.h"

// A static library's resources register only when asked to.
static void registerAccountResources() { Q_INIT_RESOURCE(account); }

namespace sorven::account {

void StatusBarManager::setup(std::function<QWidget*()> window) {
    window_ = std::move(window);
    if (statusBarItem_) return;
    registerAccountResources();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Log::debug("No system tray: the application has no tray icon");
        return;
    }
    statusBarItem_ = new QSystemTrayIcon(QIcon(":/account/Sorven-Icon-MenuBar.svg"), this);
    statusBarItem_->setToolTip("Sorven");
    connect(statusBarItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) makeAppvisible();
    });
    statusBarItem_->show();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &StatusBarManager::keyWindowChanged);
}

void StatusBarManager::makeAppvisible() {
    QWidget* window = window_ ? window_() : nullptr;
    if (!window) return;
    const bool onScreen = window->isVisible() && !window->isMinimized();
    if (!onScreen) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
    }
    window->raise();
    // The application always becomes active. From a visible main window its
    // last key window keeps the keyboard, when it is still on screen; a main
    // window brought back takes it itself.
    QWidget* key = onScreen && lastKeyWindow_ && lastKeyWindow_->isVisible() ? lastKeyWindow_.data() : window;
    key->activateWindow();
}

void StatusBarManager::keyWindowChanged(QWindow* focus) {
    if (!focus) return;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == focus) lastKeyWindow_ = widget;
}

}  // namespace sorven::account
