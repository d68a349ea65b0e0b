#include "app/uikit/TooltipHelper.h"

#include <QCoreApplication>
#include <QWidget>

#include "app/uikit/MakeView.h"
#include "app/uikit/TooltipView.h"
#include "app/uikit/style/ControlStyles.h"

namespace sorven {

void TooltipHelper::show(const QString& title, const std::optional<QString>& description,
                         const std::optional<QString>& shortcut, double distance, QObject* anchor, QWidget* container,
                         const QString& position, const Color& backgroundColor) {
    const TooltipPosition side = tooltipPosition(position.toStdString());
    hide();
    auto* view = qobject_cast<QWidget*>(anchor);
    if (!view || !view->parentWidget() || !container) return;

    // On the container's window rather than in the container: a bubble
    // beside a control at the container's edge would be cut off there.
    QWidget* host = container->window();
    // Built where it shows and shown before it is measured: labels take
    // their final font and size only once polished and shown, and the
    // layout settles through posted requests. No paint happens in between.
    auto* tooltip = make<TooltipView>(host);
    tooltip->configureTriangle(side);
    tooltip->configure(title, description, shortcut, backgroundColor);
    tooltip->QWidget::show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    tooltip->adjustSize();
    const QSize size = tooltip->size();
    // The anchor's frame in the window's coordinates, through the screen
    // so that the two need not share a line of parents.
    const QPoint topLeft = host->mapFromGlobal(view->mapToGlobal(QPoint(0, 0)));
    const Rect anchorFrame = Rect::make(topLeft.x(), topLeft.y(), view->width(), view->height());
    const TooltipPlacement placed = placeTooltip(side, anchorFrame, {double(size.width()), double(size.height())},
                                                 distance, Rect::make(0, 0, host->width(), host->height()),
                                                 style::tooltip.cornerRadius + style::tooltip.triangleSize.width / 2.0);
    // The opposite side has the same size: only the triangle moves.
    if (placed.side != side) tooltip->configureTriangle(placed.side);
    tooltip->setTipOffset(placed.tipOffset);
    tooltip->move(qRound(placed.origin.x), qRound(placed.origin.y));
    tooltip->raise();
    tooltip_ = tooltip;
    // It goes with its container, as it would as the container's child.
    if (container != host) QObject::connect(container, &QObject::destroyed, tooltip, [tooltip] { delete tooltip; });
}

void TooltipHelper::hide() {
    // Not the receiver of any event that leads here (it lets the pointer
    // through), so it can go at once.
    delete tooltip_.data();
    tooltip_ = nullptr;
}

}  // namespace sorven
