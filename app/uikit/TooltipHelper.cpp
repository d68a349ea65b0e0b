#include "app/uikit/TooltipHelper.h"

#include <QCoreApplication>
#include <QWidget>

#include "app/uikit/MakeView.h"
#include "app/uikit/TooltipView.h"

namespace sorven {

void TooltipHelper::show(const QString& title, const std::optional<QString>& description,
                         const std::optional<QString>& shortcut, double distance, QObject* anchor, QWidget* container,
                         const QString& position, const Color& backgroundColor) {
    const TooltipPosition side = tooltipPosition(position.toStdString());
    hide();
    auto* view = qobject_cast<QWidget*>(anchor);
    if (!view || !view->parentWidget() || !container) return;

    // Built inside its container and shown before it is measured: labels
    // take their final font and size only once polished and shown, and the
    // layout settles through posted requests. No paint happens in between.
    auto* tooltip = make<TooltipView>(container);
    tooltip->configureTriangle(side);
    tooltip->configure(title, description, shortcut, backgroundColor);
    tooltip->QWidget::show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    tooltip->adjustSize();
    const QSize size = tooltip->size();
    // The anchor's frame in the container's coordinates, through the screen
    // so that the two need not share a line of parents.
    const QPoint topLeft = container->mapFromGlobal(view->mapToGlobal(QPoint(0, 0)));
    const Rect anchorFrame = Rect::make(topLeft.x(), topLeft.y(), view->width(), view->height());
    const Point origin = tooltipOrigin(side, anchorFrame, {double(size.width()), double(size.height())}, distance);
    tooltip->move(qRound(origin.x), qRound(origin.y));
    tooltip->raise();
    tooltip_ = tooltip;
}

void TooltipHelper::hide() {
    // Not the receiver of any event that leads here (it lets the pointer
    // through), so it can go at once.
    delete tooltip_.data();
    tooltip_ = nullptr;
}

}  // namespace sorven
