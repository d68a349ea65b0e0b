/*
 * Two separate routes lead to the window's close(): a shortcut for the Close key, and an event
 * filter for Escape presses that arrive at the window itself. Both helpers are children of the
 * window, which deletes them.
 */
#include "app/uikit/WindowCloseKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

namespace sorven {

namespace {

// A key press reaches the window itself only when no widget inside it
// accepted the press.
class UnusedEscape final : public QObject {
public:
    explicit UnusedEscape(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape must come without modifiers: Shift+Escape, for one, passes on to the window as
        // usual.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
        window_->close();
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void closeWithKeys(QWidget* window) {
    if (!window) return;
    auto* close = new QShortcut(QKeySequence::Close, window);
    close->setContext(Qt::WindowShortcut);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    new UnusedEscape(window);
}

}  // namespace sorven
