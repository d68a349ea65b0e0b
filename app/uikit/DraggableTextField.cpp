#include "app/uikit/DraggableTextField.h"

namespace sorven {

DraggableTextField::DraggableTextField(QWidget* parent) : QLineEdit(parent), drag_(*this) {}

void DraggableTextField::setupView() {
    setReadOnly(true);
    setCursor(Qt::OpenHandCursor);
}

void DraggableTextField::mousePressEvent(QMouseEvent* event) {
    clickCount_ = 1;
    drag_.press(*event);
}

// Qt reports the second press of a double click here rather than counting
// clicks on the release.
void DraggableTextField::mouseDoubleClickEvent(QMouseEvent* event) {
    clickCount_ = 2;
    drag_.press(*event);
}

void DraggableTextField::mouseMoveEvent(QMouseEvent* event) { drag_.drag(*event); }

void DraggableTextField::mouseReleaseEvent(QMouseEvent* event) {
    drag_.release(*event, [this] {
        if (clickCount_ == 2) {
            setReadOnly(false);
            setFocus(Qt::MouseFocusReason);
            if (selectsAllWhenEditing_) selectAll();
        }
        clickCount_ = 0;
    });
}

}  // namespace sorven
