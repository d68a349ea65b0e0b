/*
 * Turns a vertical wheel step into a horizontal one by handing the base class a rewritten copy of
 * the event.
 */
#include "app/uikit/InvertedScrollView.h"

#include <QInputDevice>
#include <QWheelEvent>

namespace sorven {

bool InvertedScrollView::isPlainWheel(const QWheelEvent& event) {
    const QInputDevice* device = event.device();
    const bool fromTouchpad = device && device->type() == QInputDevice::DeviceType::TouchPad;
    return !fromTouchpad && event.phase() == Qt::NoScrollPhase && event.pixelDelta().isNull() &&
           event.angleDelta().x() == 0;
}

void InvertedScrollView::wheelEvent(QWheelEvent* event) {
    if (!isPlainWheel(*event)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // A notch of (0, 120) becomes (120, 0).
    const QPoint sideways(event->angleDelta().y(), 0);
    QWheelEvent turned(event->position(), event->globalPosition(), QPoint(), sideways, event->buttons(),
                       event->modifiers(), event->phase(), event->inverted(), event->source(), event->pointingDevice());
    QScrollArea::wheelEvent(&turned);
    // The base class answered the copy, so its answer is carried back to the event Qt goes on to
    // inspect.
    event->setAccepted(turned.isAccepted());
}

}  // namespace sorven
