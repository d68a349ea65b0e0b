/*
 * A click turns the clipboard's text into a single line, writes it through the binding and then
 * calls the host's callback, so the host can redraw its field.
 */
#include "app/streamui/PasteButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/model/uikit/ColorBlend.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "kit/core/Color.h"

namespace sorven::streamui {

PasteButton::PasteButton(Binding<std::string> text, QWidget* parent)
    : QPushButton("Paste", parent), text_(std::move(text)) {}

void PasteButton::setupView() {
    setObjectName("pasteButton");
    setStyleSheet(styleSheet());
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &PasteButton::paste);
}

QString PasteButton::styleSheet() {
    const Color plate = Palette::secondaryButtonBackground();
    // HexArgb writes the alpha first, as #AARRGGBB, the order style sheets read, so a translucent
    // plate stays translucent.
    const QString normal = toQColor(plate).name(QColor::HexArgb);
    const QString pressed = toQColor(blendedWithBlack(plate, 0.2)).name(QColor::HexArgb);
    return QString(
               "QPushButton { font-size: 11pt; font-weight: normal; padding: 7px 12px; border: none;"
               " border-radius: 4px; background: %1; color: palette(window-text); }"
               " QPushButton:pressed { background: %2; }")
        .arg(normal, pressed);
}

void PasteButton::paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return;
    std::string text = data->text().toStdString();
    std::erase(text, '\n');
    // "ab\ncd\n" arrives here as "abcd". The binding is set before the callback runs, so a field
    // refreshed there reads the new text.
    text_.set(text);
    if (pasted_) pasted_();
}

}  // namespace sorven::streamui
