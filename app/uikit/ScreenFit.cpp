#include "app/uikit/ScreenFit.h"

#include <QScreen>
#include <QWidget>

#include "app/model/uikit/WindowPlacement.h"

namespace sorven {

namespace {

Rect toRect(const QRect& r) { return Rect::make(r.x(), r.y(), r.width(), r.height()); }

}  // namespace

int growOnScreen(QWidget* window, int growth) {
    if (!window || window->isMaximized() || window->isFullScreen()) return 0;
    const QRect geometry = window->geometry();
    const QRect frame = window->frameGeometry();
    // The title bar and borders, which must stay on the screen as well.
    const QMargins decoration(geometry.left() - frame.left(), geometry.top() - frame.top(),
                              frame.right() - geometry.right(), frame.bottom() - geometry.bottom());
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint()).grownBy(decoration);
    const QScreen* screen = window->screen();
    QRect placed = frame.adjusted(0, 0, 0, growth);
    if (screen) {
        const Rect fitted = WindowPlacement::grown(toRect(frame), growth, toRect(screen->availableGeometry()),
                                                   {double(minimum.width()), double(minimum.height())});
        placed = QRect(int(fitted.minX()), int(fitted.minY()), int(fitted.width()), int(fitted.height()));
    }
    placed = placed.marginsRemoved(decoration);
    if (placed != geometry) window->setGeometry(placed);
    return window->geometry().height() - geometry.height();
}

}  // namespace sorven
