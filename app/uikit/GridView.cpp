#include "app/uikit/GridView.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/model/uikit/AspectRect.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"

namespace sorven {

GridView::GridView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void GridView::setPictureSize(std::optional<Size<double>> size) {
    pictureSize_ = size;
    update();
}

void GridView::paintGrid(QPainter& painter, QRectF picture, double scale) {
    const double w = picture.width(), h = picture.height();
    painter.save();
    painter.translate(picture.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    QColor thirds = toQColor(Palette::foreground1());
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

    // A row of round dots s across, one every 4 points along the inset
    // frame from its top-left corner: what a stroke of zero-length dashes
    // with round caps draws, placed by hand since Qt drops such dashes.
    QColor dots = toQColor(Palette::foreground1());
    dots.setAlphaF(dots.alphaF() * 0.3f);
    const double inset = h / 12;
    const QPointF corners[] = {{inset, inset}, {w - inset, inset}, {w - inset, h - inset}, {inset, h - inset}};
    painter.setPen(Qt::NoPen);
    painter.setBrush(dots);
    constexpr double spacing = 4;
    double carried = 0;  // the distance into an edge of its first dot
    for (int side = 0; side < 4; ++side) {
        const QPointF from = corners[side], to = corners[(side + 1) % 4];
        const double length = QLineF(from, to).length();
        double at = carried;
        for (; at < length; at += spacing) {
            const QPointF centre = from + (to - from) * (at / length);
            painter.drawEllipse(centre, scale / 2, scale / 2);
        }
        carried = at - length;
    }
    painter.restore();
}

void GridView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The scale of the device actually painted on (a backing store or an
    // image rendered at some ratio), which the painter carries as its
    // device transform.
    const double scale = std::hypot(painter.deviceTransform().m11(), painter.deviceTransform().m12());
    QRectF picture = rect();
    if (pictureSize_) {
        const Rect fit = aspectFitRect(*pictureSize_, Rect::make(0, 0, width(), height()));
        picture = QRectF(fit.minX(), fit.minY(), fit.width(), fit.height());
    }
    paintGrid(painter, picture, scale > 0 ? scale : devicePixelRatioF());
}

}  // namespace sorven
