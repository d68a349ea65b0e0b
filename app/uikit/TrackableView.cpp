#include "app/uikit/TrackableView.h"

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
    if (reporting()) emit mouseEnteredView(this, event);
}

void TrackableView::leaveEvent(QEvent* event) {
    event->accept();
    if (reporting()) emit mouseExitedView(this, event);
}

void TrackableView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!reporting()) return;
    if (event->buttons() != Qt::NoButton) {
        if (mouseDownPoint_) emit mouseDraggedView(this, event);
    } else {
        emit mouseMovedView(this, event);
    }
}

void TrackableView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    mouseDownPoint_ = event->position();
    if (reporting()) emit mouseDownView(this, event);
}

void TrackableView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    mouseDownPoint_.reset();
    if (reporting()) emit mouseUpView(this, event);
}

}  // namespace sorven
