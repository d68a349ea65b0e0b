/*
 * Ties a line edit to a caller's string: typing is written through the binding, and refresh()
 * copies the other way. setupView() does the styling and connecting, then loads the first value.
 */
#include "app/uikit/SorvenTextField.h"

#include <QPainter>

#include "app/model/uikit/Palette.h"
#include "app/uikit/FieldOutline.h"
#include "app/uikit/QtConversions.h"

namespace sorven {

void styleFormFieldEditor(QLineEdit& editor) {
    editor.setFrame(false);
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, toQColor(Palette::foreground1()));
    editor.setPalette(palette);
}

SorvenTextField::SorvenTextField(std::string placeholder, Binding<std::string> text, QWidget* parent)
    : QLineEdit(parent), placeholder_(std::move(placeholder)), text_(std::move(text)) {}

void SorvenTextField::setupView() {
    styleFormFieldEditor(*this);
    setTextMargins(fieldInsetHorizontal, fieldInsetVertical, fieldInsetHorizontal, fieldInsetVertical);
    setPlaceholderText(QString::fromStdString(placeholder_));
    // Not sent for setText(), so refresh() causes no write back.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& edited) { text_.set(edited.toStdString()); });
    refresh();
}

void SorvenTextField::refresh() {
    const QString value = QString::fromStdString(text_.get());
    // Skipped when equal, as setText() would move the cursor to the end.
    if (value != text()) setText(value);
}

void SorvenTextField::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the outline lies over its background.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    paintFieldOutline(painter, QRectF(rect()));
}

}  // namespace sorven
