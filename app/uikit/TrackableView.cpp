/*
 * Turns pointer events into signals while the window is active. reportedInside_ holds what
 * listeners were last told, and on activation event compares it with the real pointer position and
 * makes up for a missed enter or exit.
 */
#include "app/uikit/TrackableView.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>

namespace sorven {

TrackableView::TrackableView(QWidget* parent) : CustomView(parent) {}

void TrackableView::setupView() {
    CustomView::setupView();
    setMouseTracking(true);
}

bool TrackableView::reporting() const { return window()->isActiveWindow(); }

void TrackableView::enterEvent(QEnterEvent* event) {
    event->accept();
    if (!reporting()) return;
    reportedInside_ = true;
    emit mouseEnteredView(this, event);
}

void TrackableView::leaveEvent(QEvent* event) {
    event->accept();
    // Returning here leaves reportedInside_ true, so the exit is reported once the window is
    // active again.
    if (!reporting()) return;
    reportedInside_ = false;
    emit mouseExitedView(this, event);
}

bool TrackableView::event(QEvent* event) {
    const bool handled = CustomView::event(event);
    // Every widget of a window hears of its activation.
    if (event->type() == QEvent::WindowActivate && reporting() && underMouse() != reportedInside_)
        reportPointer(underMouse());
    return handled;
}

void TrackableView::reportPointer(bool inside) {
    reportedInside_ = inside;
    if (inside) {
        const QPointF at = mapFromGlobal(QCursor::pos());
        // This event lives on the stack, so a listener may use it only during the signal.
        QEnterEvent entered(at, at, QCursor::pos());
        emit mouseEnteredView(this, &entered);
    } else {
        QEvent left(QEvent::Leave);
        emit mouseExitedView(this, &left);
    }
}

void TrackableView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!reporting()) return;
    if (event->buttons() != Qt::NoButton) {
        // Only a drag that began with a press on this view is reported.
        if (mouseDownPoint_) emit mouseDraggedView(this, event);
    } else {
        emit mouseMovedView(this, event);
    }
}

void TrackableView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Kept even while the window is inactive, so a press that also activates the window can go on
    // as a drag.
    mouseDownPoint_ = event->position();
    if (reporting()) emit mouseDownView(this, event);
}

void TrackableView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    mouseDownPoint_.reset();
    if (reporting()) emit mouseUpView(this, event);
}

}  // namespace sorven
