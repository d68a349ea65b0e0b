/*
 * Stores the text already flattened to one line and elides it anew at each paint, so a change of
 * width needs no stored result.
 */
#include "app/uikit/OneLineLabel.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace sorven {

OneLineLabel::OneLineLabel(QWidget* parent) : QWidget(parent), color_(palette().color(QPalette::WindowText)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OneLineLabel::setText(const QString& text) {
    QString flat = text;
    // Each character is replaced singly, so "\r\n" leaves two spaces.
    for (QChar& c : flat)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    text_ = flat;
    updateGeometry();
    update();
}

void OneLineLabel::setTextColor(const QColor& color) {
    color_ = color;
    update();
}

QString OneLineLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize OneLineLabel::sizeHint() const {
    // Rounded up: eliding measures the text to the fraction of a pixel.
    const QFontMetricsF metrics(font());
    // A text 40.2 pixels wide asks for 41 + 1 = 42, so at its hinted width it is not elided.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1, fontMetrics().height()};
}

QSize OneLineLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void OneLineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void OneLineLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Both size hints are measured from the font, so the layout has to ask again.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

}  // namespace sorven
