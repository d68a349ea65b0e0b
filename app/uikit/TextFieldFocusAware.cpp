/*
 * Turns focus changes and the end of editing into one flag and sends its changes to subscribers.
 */
#include "app/uikit/TextFieldFocusAware.h"

#include <QFocusEvent>

namespace sorven {

TextFieldFocusAware::TextFieldFocusAware(QWidget* parent) : QLineEdit(parent) {}

void TextFieldFocusAware::setupView() {
    connect(this, &QLineEdit::editingFinished, this, [this] { setEditing(false); });
}

void TextFieldFocusAware::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    setEditing(true);
}

void TextFieldFocusAware::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    setEditing(false);
}

void TextFieldFocusAware::setEditing(bool editing) {
    // Leaving the field can end editing twice, through editingFinished and then focusOutEvent; the
    // second finds the flag already false and sends nothing.
    if (isFirstResponder_ == editing) return;
    isFirstResponder_ = editing;
    isFirstResponderSubject_.send(editing);
}

}  // namespace sorven
