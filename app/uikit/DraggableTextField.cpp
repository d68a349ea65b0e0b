#include "app/uikit/DraggableTextField.h"

namespace sorven {

DraggableTextField::DraggableTextField(QWidget* parent) : QLineEdit(parent), drag_(*this) {}

void DraggableTextField::setupView() {
    setReadOnly(true);
    setCursor(Qt::OpenHandCursor);
}

void DraggableTextField::press(QMouseEvent& event, int clickCount) {
    clickCount_ = clickCount;
    drag_.press(event);
    if (auto delegate = delegate_.lock()) delegate->mouseDownView(*this, event);
}

void DraggableTextField::mousePressEvent(QMouseEvent* event) { press(*event, 1); }

// Qt reports the second press of a double click here rather than counting
// clicks on the release.
void DraggableTextField::mouseDoubleClickEvent(QMouseEvent* event) { press(*event, 2); }

void DraggableTextField::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) return;
    drag_.drag(*event);
    if (auto delegate = delegate_.lock()) delegate->mouseDraggedView(*this, *event);
}

void DraggableTextField::mouseReleaseEvent(QMouseEvent* event) {
    drag_.release();
    if (clickCount_ == 2) {
        setReadOnly(false);
        setFocus(Qt::MouseFocusReason);
    }
    clickCount_ = 0;
    if (auto delegate = delegate_.lock()) delegate->mouseUpView(*this, *event);
}

}  // namespace sorven
