#include "app/uikit/ScreenFit.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "app/model/uikit/WindowPlacement.h"

namespace sorven {

namespace {

Rect toRect(const QRect& r) { return Rect::make(r.x(), r.y(), r.width(), r.height()); }
QRect toQRect(const Rect& r) { return QRect(int(r.minX()), int(r.minY()), int(r.width()), int(r.height())); }
Size<double> toSize(const QSize& s) { return {double(s.width()), double(s.height())}; }

// The title bar and borders, which must stay on the screen as well.
QMargins decorationOf(const QWidget* window) {
    const QRect geometry = window->geometry();
    const QRect frame = window->frameGeometry();
    return {geometry.left() - frame.left(), geometry.top() - frame.top(), frame.right() - geometry.right(),
            frame.bottom() - geometry.bottom()};
}

// WindowPlacement::untoldDecoration as a frame's sides: the borders alike,
// the rest of the height the title bar's.
QMargins untoldMargins() {
    const Size<double> d = WindowPlacement::untoldDecoration;
    const int side = int(d.width / 2);
    return {side, int(d.height) - side, side, side};
}

QSize minimumOf(const QWidget* window) { return window->minimumSize().expandedTo(window->minimumSizeHint()); }

// A place the window manager or the user gave, or the application set.
bool hasPlace(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return window->testAttribute(Qt::WA_Moved) || (handle && handle->isExposed());
}

QRect availableFor(const QWidget* window) {
    const QScreen* screen = window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

int growOnScreen(QWidget* window, int growth) {
    if (!window || window->isMaximized() || window->isFullScreen()) return 0;
    const QRect geometry = window->geometry();
    QMargins decoration = decorationOf(window);
    // Before it is first shown, a frame like most window managers' is
    // left room for.
    if (!hasPlace(window) && decoration.isNull()) decoration = untoldMargins();
    const QRect frame = geometry.marginsAdded(decoration);
    const QSize minimum = minimumOf(window).grownBy(decoration);
    QRect placed = frame.adjusted(0, 0, 0, growth);
    const QRect available = availableFor(window);
    if (available.isValid())
        placed = toQRect(WindowPlacement::grown(toRect(frame), growth, toRect(available), toSize(minimum)));
    placed = placed.marginsRemoved(decoration);
    if (!hasPlace(window)) {
        if (placed.size() != geometry.size()) window->resize(placed.size());
    } else if (placed != geometry) {
        window->setGeometry(placed);
    }
    return window->geometry().height() - geometry.height();
}

void sizeForScreen(QWidget* window) {
    const QRect available = availableFor(window);
    if (!window || !available.isValid()) return;
    const QMargins room = untoldMargins();
    const Rect frame = WindowPlacement::firstFrame(toSize(window->size().grownBy(room)), toRect(available),
                                                   toSize(minimumOf(window).grownBy(room)));
    window->resize(toQRect(frame).size().shrunkBy(room));
}

void settleFirstPlace(QWidget* window) {
    if (!window || window->isMaximized() || window->isFullScreen()) return;
    const QRect available = availableFor(window);
    if (window->frameGeometry() != window->geometry() || !available.isValid()) {
        keepOnScreen(window);
        return;
    }
    // Nothing framed the window, so nothing placed it either.
    const Rect frame =
        WindowPlacement::firstFrame(toSize(window->size()), toRect(available), toSize(minimumOf(window)));
    window->setGeometry(toQRect(frame));
}

void showOver(QWidget* window, QWidget* host) {
    if (!window) return;
    if (!window->isVisible() && host) {
        // Transient for the host, so the window manager keeps it over the
        // host and places it as the host's; the toolkit says so only for a
        // window of the dialog type.
        if (window->windowType() != Qt::Dialog) window->setWindowFlag(Qt::Dialog);
        if (!window->parentWidget()) {
            window->winId();
            if (QWindow* handle = window->windowHandle()) handle->setTransientParent(host->window()->windowHandle());
        }
        window->ensurePolished();
        if (QLayout* layout = window->layout()) layout->activate();
        QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
        const QSize minimum = minimumOf(window);
        size = size.expandedTo(minimum);
        // Until it has been on the screen, the window's frame is taken to
        // be as thick as its host's.
        QMargins decoration = decorationOf(window);
        if (decoration.isNull()) decoration = decorationOf(host);
        std::vector<WindowPlacement::OpenDialog> open;
        for (QWidget* other : QApplication::topLevelWidgets()) {
            if (other == window || other == host || !other->isVisible()) continue;
            const Qt::WindowType type = other->windowType();
            if (type != Qt::Window && type != Qt::Dialog) continue;
            open.push_back({toRect(other->frameGeometry()), Rect{}});
        }
        const QRect available = availableFor(host);
        const QRect frame =
            available.isValid()
                ? toQRect(WindowPlacement::windowFrame(toRect(host->frameGeometry()), toSize(size.grownBy(decoration)),
                                                       toSize(minimum.grownBy(decoration)), toRect(available), open))
                : QRect(host->frameGeometry().topLeft(), size.grownBy(decoration));
        // The window inside that frame: the window manager puts its frame
        // around it.
        window->setGeometry(frame.marginsRemoved(decoration));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace sorven
