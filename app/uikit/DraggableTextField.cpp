#include "app/uikit/DraggableTextField.h"

#include <QKeyEvent>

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
            startEditing();
            setFocus(Qt::MouseFocusReason);
        }
        clickCount_ = 0;
    });
}

namespace {

// A key that puts a character into the text, not one of a shortcut.
bool typesText(const QKeyEvent& event) {
    return !event.text().isEmpty() && event.text().front().isPrint() &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace

bool DraggableTextField::event(QEvent* event) {
    // The typing key is the field's even while it is read-only, ahead of a
    // shortcut of the window on the same key.
    if (event->type() == QEvent::ShortcutOverride && isReadOnly() && typesText(static_cast<QKeyEvent&>(*event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void DraggableTextField::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly() && typesText(*event)) startEditing();
    QLineEdit::keyPressEvent(event);
}

void DraggableTextField::startEditing() {
    setReadOnly(false);
    if (selectsAllWhenEditing_)
        selectAll();
    else
        end(false);
}

}  // namespace sorven
