#include "app/account/ScreenViewRecorder.h"

#include <QEvent>
#include <QWidget>

namespace sorven::account {

ScreenViewRecorder::ScreenViewRecorder(std::function<void(const std::string&)> screen, QObject* application)
    : QObject(application), screen_(std::move(screen)) {
    application->installEventFilter(this);
}

std::string ScreenViewRecorder::screenName(const QWidget& window) {
    std::string name = window.metaObject()->className();
    if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

bool ScreenViewRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Shown by the application, not given back by the window system.
    if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType()) return false;
    const auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    switch (widget->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
        case Qt::SubWindow: return false;
        default: break;
    }
    if (screen_) screen_(screenName(*widget));
    return false;
}

}  // namespace sorven::account
