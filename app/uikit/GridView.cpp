#include "app/uikit/GridView.h"

#include <QPainter>
#include <QPainterPath>

#include "app/uikit/QtConversions.h"

namespace sorven {

GridView::GridView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void GridView::paintGrid(QPainter& painter, QSizeF size, double scale) {
    const double w = size.width(), h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    QColor thirds = toQColor(Color::foreground1());
    thirds.setAlphaF(thirds.alphaF() * 0.5f);
    QPainterPath lines;
    for (int i = 1; i <= 2; ++i) {
        lines.moveTo(i * w / 3, 0);
        lines.lineTo(i * w / 3, h);
    }
    for (int i = 1; i <= 2; ++i) {
        lines.moveTo(0, i * h / 3);
        lines.lineTo(w, i * h / 3);
    }
    painter.setPen(QPen(thirds, scale * 0.5, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(lines);

    QColor dots = toQColor(Color::foreground1());
    dots.setAlphaF(dots.alphaF() * 0.3f);
    const double inset = h / 12;
    QPen dotted(dots, scale, Qt::CustomDashLine, Qt::RoundCap);
    // Qt counts dash lengths in pen widths: zero-length dashes every 4 points.
    dotted.setDashPattern({0.0, 4.0 / scale});
    dotted.setDashOffset(0);
    painter.setPen(dotted);
    painter.drawRect(QRectF(inset, inset, w - 2 * inset, h - 2 * inset));
    painter.restore();
}

void GridView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGrid(painter, size(), painter.device()->devicePixelRatioF());
}

}  // namespace sorven
