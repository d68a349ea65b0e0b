#include "app/account/ScreenViewRecorder.h"

#include <QEvent>
#include <QFileDialog>
#include <QMainWindow>
#include <QWidget>

#include "app/uikit/StyledWindow.h"

namespace sorven::account {

namespace {

// Every class of the application lives in this namespace; the toolkit's do not.
constexpr std::string_view applicationNamespace = "sorven::";

}  // namespace

ScreenViewRecorder::ScreenViewRecorder(std::function<void(const std::string&)> screen, QObject* application)
    : QObject(application), screen_(std::move(screen)) {
    application->installEventFilter(this);
}

std::optional<std::string> ScreenViewRecorder::screenName(const QWidget& window) {
    // A file chooser is one, the application's own panel around one too.
    if (qobject_cast<const QFileDialog*>(&window)) return std::nullopt;
    // A frame around a screen module's view is named after the view.
    const QWidget* view = &window;
    if (const auto* styled = qobject_cast<const StyledWindow*>(&window))
        view = styled->contentView();
    else if (const auto* main = qobject_cast<const QMainWindow*>(&window))
        view = main->centralWidget();
    if (!view) return std::nullopt;
    std::string name = view->metaObject()->className();
    if (!name.starts_with(applicationNamespace)) return std::nullopt;
    name.erase(0, name.rfind("::") + 2);
    return name;
}

bool ScreenViewRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Shown by the application, not given back by the window system.
    if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType()) return false;
    const auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    switch (widget->windowType()) {
        case Qt::Popup:
        case Qt::Tool:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
        case Qt::SubWindow: return false;
        default: break;
    }
    if (!screen_) return false;
    if (const auto name = screenName(*widget)) screen_(*name);
    return false;
}

}  // namespace sorven::account
