#include "app/uikit/DraggableImageView.h"

namespace sorven {

DraggableImageView::DraggableImageView(QWidget* parent) : CustomImageView(parent), drag_(*this) {}

void DraggableImageView::setupView() {
    CustomImageView::setupView();
    setCursor(Qt::OpenHandCursor);
}

void DraggableImageView::mousePressEvent(QMouseEvent* event) { drag_.press(*event); }

// The second press of a double click is a press like any other.
void DraggableImageView::mouseDoubleClickEvent(QMouseEvent* event) { drag_.press(*event); }

void DraggableImageView::mouseMoveEvent(QMouseEvent* event) { drag_.drag(*event); }

void DraggableImageView::mouseReleaseEvent(QMouseEvent* event) { drag_.release(*event); }

}  // namespace sorven
