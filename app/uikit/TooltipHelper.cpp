#include "app/uikit/TooltipHelper.h"

#include <QWidget>

#include "app/uikit/MakeView.h"
#include "app/uikit/TooltipView.h"

namespace sorven {

TooltipHelper& TooltipHelper::shared() {
    static TooltipHelper helper;
    return helper;
}

void TooltipHelper::show(const QString& title, const std::optional<QString>& description,
                         const std::optional<QString>& shortcut, double distance, QObject* anchor, QWidget* container,
                         const QString& position, const Color& backgroundColor) {
    const TooltipPosition side = tooltipPosition(position.toStdString());
    hide();
    auto* view = qobject_cast<QWidget*>(anchor);
    if (!view || !view->parentWidget() || !container) return;

    auto* tooltip = make<TooltipView>();
    tooltip->configureTriangle(side);
    tooltip->configure(title, description, shortcut, backgroundColor);
    const QSize size = tooltip->size();
    // The anchor's frame in the container's coordinates, through the screen
    // so that the two need not share a line of parents.
    const QPoint topLeft = container->mapFromGlobal(view->mapToGlobal(QPoint(0, 0)));
    const Rect anchorFrame = Rect::make(topLeft.x(), topLeft.y(), view->width(), view->height());
    const Point origin = tooltipOrigin(side, anchorFrame, {double(size.width()), double(size.height())}, distance);
    tooltip->setParent(container);
    tooltip->move(qRound(origin.x), qRound(origin.y));
    tooltip->raise();
    tooltip->QWidget::show();
    tooltip_ = tooltip;
}

void TooltipHelper::hide() {
    // Not the receiver of any event that leads here (it lets the pointer
    // through), so it can go at once.
    delete tooltip_.data();
    tooltip_ = nullptr;
}

}  // namespace sorven
