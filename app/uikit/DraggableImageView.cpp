#include "app/uikit/DraggableImageView.h"

namespace sorven {

DraggableImageView::DraggableImageView(QWidget* parent) : CustomImageView(parent), drag_(*this) {}

void DraggableImageView::setupView() {
    CustomImageView::setupView();
    setCursor(Qt::OpenHandCursor);
}

void DraggableImageView::mousePressEvent(QMouseEvent* event) {
    drag_.press(*event);
    if (auto delegate = delegate_.lock()) delegate->mouseDownView(*this, *event);
}

void DraggableImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void DraggableImageView::mouseMoveEvent(QMouseEvent* event) {
    // Only moves with a button held are drags.
    if (event->buttons() == Qt::NoButton) return;
    drag_.drag(*event);
    if (auto delegate = delegate_.lock()) delegate->mouseDraggedView(*this, *event);
}

void DraggableImageView::mouseReleaseEvent(QMouseEvent* event) {
    drag_.release();
    if (auto delegate = delegate_.lock()) delegate->mouseUpView(*this, *event);
}

}  // namespace sorven
